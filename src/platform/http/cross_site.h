// Refusal of requests that a browser sent on behalf of another site. Browsers resend cached Basic
// credentials with any request, whichever page made it, so a guarded route must not act on one
// that another site's page made. Pure functions; the middleware holds only the handler it guards.
#pragma once

#include "platform/http/handler.h"
#include "platform/http/request.h"

namespace platform::http {

// Whether a browser marked `r` as made by another site: its first Sec-Fetch-Site is neither
// "same-origin" nor "none" (a page of this origin, or the user), or its first Origin names another
// host or port than its Host. A port left out is the default port of the Origin's scheme (80 for
// http, 443 for https), and host names match in any letter case. A request with neither header (a
// command-line client, or an older browser's GET) is not.
bool IsCrossSite(const Request& r);

// A handler that answers a cross-site request 403 with the plain-text "403 Forbidden: cross-site
// request" and passes every other to `next`.
Handler RefuseCrossSite(Handler next);

}  // namespace platform::http
