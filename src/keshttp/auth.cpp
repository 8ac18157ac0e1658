#include "keshttp/auth.h"

#include <utility>

#include "platform/http/basic_auth.h"
#include "platform/http/replies.h"

namespace keshttp {

namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

boost::asio::awaitable<void> guard(PasswordChecks& checks, const Handler& next, ResponseWriter& w,
                                   Request& r) {
  auto credentials = platform::http::ReadBasicAuth(r);
  bool passed = false;
  if (credentials) {
    passed = co_await checks.Check(std::move(credentials->user), std::move(credentials->password));
  }
  if (passed) {
    co_await next(w, r);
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
