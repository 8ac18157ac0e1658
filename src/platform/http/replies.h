// The replies every handler of the web side answers with: the plain-text error reply, the not-found
// reply and the redirect reply. Stateless functions; each works on the one writer it is given.
#pragma once

#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace platform::http {

// Sets Content-Type "text/plain; charset=utf-8" and X-Content-Type-Options "nosniff" (replacing
// earlier values), sends `status` and writes `text` and a line feed.
void ErrorReply(ResponseWriter& w, std::string_view text, int status);

// The plain-text error reply with status 404 and "404 page not found".
void NotFound(ResponseWriter& w);

// Redirects to `target` with `status`. A target without scheme and host is resolved against the
// directory of the request's path and cleaned (a trailing "/" survives); bytes of 128 and above are
// written as %xx in the Location. GET and HEAD get a text/html Content-Type when none is set, and
// GET a short HTML body linking to the target.
void Redirect(ResponseWriter& w, const Request& r, std::string_view target, int status);

}  // namespace platform::http
