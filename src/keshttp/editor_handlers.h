// The editor's two pages, behind basicAuthMiddleware: a new post, and the form that edits a post's
// title and body. A bad number or a store error is answered 500 with the error's text. Stateless;
// any number may run at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace keshttp {

// "/editor/e/{postID}": for the method "POST" (exactly so), stores the form's "title" and "editor"
// values as the post's title and body and redirects 303 to "/p/", the postID text as written, "/"
// and the new slug; a save that lacks either value, or whose form body was refused, is answered 400
// and stores nothing; the form's body is read only then. For every other method, the editor page of
// the post.
boost::asio::awaitable<void> editHandler(platform::http::ResponseWriter& w,
                                         platform::http::Request& r);

// "/editor/n/": redirects 303 to the editor of the newest post with an empty body, made when there
// is none.
void newHandler(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace keshttp
