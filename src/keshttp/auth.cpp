#include "keshttp/auth.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>
#include <utility>

#include "platform/http/basic_auth.h"
#include "platform/http/replies.h"

namespace keshttp {

namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

// Seconds a client refused for overload is asked to wait: about what the waiting checks of one
// client take.
constexpr const char* kRetryAfter = "1";

// How long a request refused for overload waits for its answer, on a timer of its loop. Guessers
// that ask again at once, whatever Retry-After says, would otherwise turn the refusals into a flood
// of requests of their own that keeps the loops from readers.
constexpr auto kOverloadPause = std::chrono::seconds(1);

boost::asio::awaitable<void> guard(PasswordChecks& checks, const Handler& next, ResponseWriter& w,
                                   Request& r) {
  auto credentials = platform::http::ReadBasicAuth(r);
  CheckResult result = CheckResult::kRefused;
  if (credentials) {
    std::string client = ClientKey(r.remote_addr);
    result = co_await checks.Check(std::move(client), r.client_gone,
                                   std::move(credentials->user), std::move(credentials->password));
  }
  if (result == CheckResult::kPassed) {
    co_await next(w, r);
    co_return;
  }
  if (result == CheckResult::kOverloaded) {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer pause(executor, kOverloadPause);
    co_await pause.async_wait(boost::asio::use_awaitable);
    w.Header().Set("Retry-After", kRetryAfter);
    platform::http::ErrorReply(w, "503 Service Unavailable", 503);
    co_return;
  }
  w.Header().Set("Www-Authenticate", "Basic realm=\"Restricted\"");
  platform::http::ErrorReply(w, "Unauthorized.", 401);
}

}  // namespace

Handler basicAuthMiddleware(std::shared_ptr<PasswordChecks> checks, Handler next) {
  return [checks = std::move(checks), next = std::move(next)](ResponseWriter& w, Request& r) {
    return guard(*checks, next, w, r);
  };
}

}  // namespace keshttp
