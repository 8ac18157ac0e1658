// The forms of request handlers and middleware.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace platform::http {

// Answers one request through the writer, as a coroutine on the connection's event loop: it may
// wait (for the request's body, or for work it hands to other threads) without holding the loop.
// A handler that throws aborts the request: the server logs the failure and closes the connection.
using Handler = std::function<boost::asio::awaitable<void>(ResponseWriter&, Request&)>;

// Wraps a handler in another.
using Middleware = std::function<Handler(Handler)>;

// A handler that answers before it returns, waiting for nothing on the loop: what it does, it does
// on the loop's thread (a store call that blocks there has the loop handed to another thread).
using PlainHandler = std::function<void(ResponseWriter&, Request&)>;

// The Handler that runs `plain`.
Handler Plain(PlainHandler plain);

}  // namespace platform::http
