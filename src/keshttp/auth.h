// The editor's guard: HTTP Basic authentication against the editor accounts. The handler it makes
// holds only the shared password checks and the guarded handler, so any number of requests may run
// through it at once.
#pragma once

#include <memory>

#include "keshttp/password_checks.h"
#include "platform/http/handler.h"

namespace keshttp {

// A handler that passes a request on to `next` only when its Basic credentials pass `checks` (an
// account's name with that account's password), adding nothing to the response. Any other request
// is answered 401 with "Www-Authenticate: Basic realm="Restricted"" and the plain-text
// "Unauthorized.", the same reply whatever the reason, and `next` is not called. A request whose
// check `checks` had no room for is answered 503 with "Retry-After" and the plain-text
// "503 Service Unavailable" after a pause of a second (on a timer: the loop serves others
// meanwhile), and `next` is not called either.
platform::http::Handler basicAuthMiddleware(std::shared_ptr<PasswordChecks> checks,
                                            platform::http::Handler next);

}  // namespace keshttp
