// The forms of request handlers and middleware.
#pragma once

#include <functional>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace platform::http {

// Answers one request through the writer. A handler that throws aborts the request: the server logs
// the failure and closes the connection.
using Handler = std::function<void(ResponseWriter&, Request&)>;

// Wraps a handler in another.
using Middleware = std::function<Handler(Handler)>;

}  // namespace platform::http
