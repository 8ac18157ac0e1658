// The editor's guard: HTTP Basic authentication against the editor accounts. The handler it makes
// holds only the shared, read-only account table and the guarded handler, so any number of requests
// may run through it at once.
#pragma once

#include <memory>

#include "keshttp/accounts.h"
#include "platform/http/handler.h"

namespace keshttp {

// A handler that passes a request on to `next` only when its Basic credentials name one of `users`
// with that account's password, adding nothing to the response. Any other request is answered
// 401 with "Www-Authenticate: Basic realm="Restricted"" and the plain-text "Unauthorized.", the
// same reply whatever the reason, and `next` is not called.
platform::http::Handler basicAuthMiddleware(std::shared_ptr<const Users> users,
                                            platform::http::Handler next);

}  // namespace keshttp
