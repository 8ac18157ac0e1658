// The five page handlers of the Gemini site. Each reads the numbers it needs from the fixed parts of
// the request path, makes one call of the post store and writes one Gemtext document; every failure
// is answered with the document "Error: " and the error's text. Stateless; safe from any thread.
#pragma once

#include "platform/gemini/request.h"
#include "platform/gemini/response_writer.h"

namespace kesgemini {

using platform::gemini::Request;
using platform::gemini::ResponseWriter;

// "/": the site's heading and the newest posts.
void indexHandler(ResponseWriter& w, const Request& r);
// "/p/{postID}/*": the post numbered by path part [2].
void postHandler(ResponseWriter& w, const Request& r);
// "/a/": one line per year.
void archiveHandler(ResponseWriter& w, const Request& r);
// "/y/{year}/": one line per month of the year in path part [2] (the empty text when there is none).
void yearHandler(ResponseWriter& w, const Request& r);
// "/y/{year}/m/{month}/": the posts of the year in part [2] and the month in part [4].
void monthHandler(ResponseWriter& w, const Request& r);

}  // namespace kesgemini
