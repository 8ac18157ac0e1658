#include "keshttp/auth.h"

#include <utility>

#include "platform/http/basic_auth.h"
#include "platform/http/replies.h"

namespace keshttp {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

Handler basicAuthMiddleware(std::shared_ptr<const Users> users, Handler next) {
  return [users = std::move(users), next = std::move(next)](ResponseWriter& w, Request& r) {
    auto credentials = platform::http::ReadBasicAuth(r);
    if (credentials && CheckPassword(*users, credentials->user, credentials->password)) {
      next(w, r);
      return;
    }
    w.Header().set("Www-Authenticate", "Basic realm=\"Restricted\"");
    platform::http::ErrorReply(w, "Unauthorized.", 401);
  };
}

}  // namespace keshttp
