// The request router: cleans the request path (301 to the clean form), then tries its routes in the
// order of registration against the decoded path and calls the first that matches, with its variables
// in Request::vars; the not-found reply when none does. Built on one thread before serving, then only
// read, so one router serves any number of threads at once without locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.h"
#include "platform/http/route_pattern.h"

namespace platform::http {

class Router {
 public:
  // A route for the whole path `pattern`: literal text matched byte for byte, and "{name}"
  // variables, each matching one or more characters other than "/". Throws std::invalid_argument
  // for a malformed pattern (see RoutePattern).
  void Handle(std::string_view pattern, Handler handler);

  // A route for every path that begins with `prefix` (literal text).
  void HandlePrefix(std::string_view prefix, Handler handler);

  // A route for `prefix` that matches only when one of the routes of the returned sub-router
  // matches; the sub-router's patterns are appended to `prefix` less its trailing "/". The
  // reference stays valid as long as this router or a copy of it lives.
  Router& PrefixRouter(std::string_view prefix);

  // Adds a middleware; for each request that one of this router's routes matches, the route's
  // handler is wrapped by every middleware of this router, the first added outermost, and by those
  // of the routers above it outside them.
  void Use(Middleware middleware);

  // Serves one request: the router is itself a handler.
  boost::asio::awaitable<void> operator()(ResponseWriter& w, Request& r) const;

 private:
  struct Route {
    RoutePattern pattern;
    Handler handler;              // unset for a sub-router's route
    std::shared_ptr<Router> sub;  // set for a sub-router's route
  };
  struct Match;

  bool Find(std::string_view path, Match& match) const;

  std::string base_;  // the parent route's prefix without its trailing "/"
  std::vector<Route> routes_;
  std::vector<Middleware> middleware_;
};

}  // namespace platform::http
