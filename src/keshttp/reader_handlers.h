// The five reader pages of the web site. Each reads its route's numbers, asks the post store,
// builds an HTML fragment, wraps it in the page template and writes the page whole; a bad number or
// a store error is answered 500 with the error's text. Stateless; any number may run at once.
#pragma once

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace keshttp {

// "/": the site's name, "Najnoviji članci" and the ten newest posts with a body.
void indexHandler(platform::http::ResponseWriter& w, platform::http::Request& r);
// "/p/{postID}/{slug}": the post's HTML page; the slug is not read.
void postHandler(platform::http::ResponseWriter& w, platform::http::Request& r);
// "/a/": the years that have posts.
void archiveHandler(platform::http::ResponseWriter& w, platform::http::Request& r);
// "/y/{year}/": the months of a year that have posts.
void yearHandler(platform::http::ResponseWriter& w, platform::http::Request& r);
// "/y/{year}/m/{month}/": the posts of a month.
void monthHandler(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace keshttp
