// Running web handlers in a test without a server: a handler's coroutine run to its end on a private
// event loop, and a request body given as text.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>

#include "platform/http/handler.h"

namespace testing_support {

// Runs `task` on a private event loop until it ends; gives back its result, or throws what it threw.
template <typename T>
T Await(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::exception_ptr failure;
  std::optional<T> result;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result.emplace(std::move(value));
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// Runs `handler` on `r` until it returns; what it throws is thrown here.
inline void Call(const platform::http::Handler& handler, platform::http::ResponseWriter& w,
                 platform::http::Request& r) {
  boost::asio::io_context io;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, handler(w, r), [&failure](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

// A body reader that gives `body`, or kBodyTooLarge when it is longer than the limit asked for.
inline platform::http::BodyReader FixedBody(std::string body) {
  return [body = std::move(body)](std::size_t limit)
             -> boost::asio::awaitable<std::expected<std::string, platform::Error>> {
    if (body.size() > limit) {
      co_return std::unexpected(platform::Error{std::string(platform::http::kBodyTooLarge)});
    }
    co_return body;
  };
}

}  // namespace testing_support
