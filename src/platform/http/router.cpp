#include "platform/http/router.h"

#include <algorithm>

#include "platform/http/replies.h"
#include "platform/http/url.h"

namespace platform::http {
namespace {

// Whether CleanRequestPath would leave `path` as it is: rooted, with no empty, "." or ".." segment
// but the one after a trailing "/". Saves building the cleaned copy for the usual request.
bool IsClean(std::string_view path) {
  if (!path.starts_with('/')) return false;
  size_t start = 1;
  while (start < path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// What Find returns: the route's handler, its variables, and the routers whose middleware wraps it,
// outermost first (only those that have middleware, so a plain route costs no allocation).
struct Router::Match {
  const Handler* handler = nullptr;
  RouteCaptures captures;
  std::vector<const Router*> layers;
};

void Router::Handle(std::string_view pattern, Handler handler) {
  routes_.push_back({RoutePattern(base_ + std::string(pattern), false), std::move(handler), nullptr});
}

void Router::HandlePrefix(std::string_view prefix, Handler handler) {
  routes_.push_back({RoutePattern(base_ + std::string(prefix), true), std::move(handler), nullptr});
}

Router& Router::PrefixRouter(std::string_view prefix) {
  std::string full = base_ + std::string(prefix);
  auto sub = std::make_shared<Router>();
  sub->base_ = full.ends_with('/') ? full.substr(0, full.size() - 1) : full;
  routes_.push_back({RoutePattern(full, true), nullptr, sub});
  return *sub;
}

void Router::Use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

bool Router::Find(std::string_view path, Match& match) const {
  for (const Route& route : routes_) {
    if (!route.pattern.Match(path, match.captures)) continue;
    if (route.sub) {
      const size_t depth = match.layers.size();
      if (!middleware_.empty()) match.layers.push_back(this);
      if (route.sub->Find(path, match)) return true;
      match.layers.resize(depth);
      continue;
    }
    if (!middleware_.empty()) match.layers.push_back(this);
    match.handler = &route.handler;
    return true;
  }
  return false;
}

boost::asio::awaitable<void> Router::operator()(ResponseWriter& w, Request& r) const {
  if (!IsClean(r.path)) {
    std::string location = EscapePath(CleanRequestPath(r.path));
    if (!r.raw_query.empty()) location += "?" + r.raw_query;
    w.Header().Set("Location", location);
    w.WriteHeader(301);
    co_return;
  }
  Match match;
  if (!Find(r.path, match)) {
    NotFound(w);
    co_return;
  }
  r.vars.assign(match.captures.begin(), match.captures.end());
  if (match.layers.empty()) {
    co_await (*match.handler)(w, r);
    co_return;
  }
  Handler wrapped = *match.handler;
  for (auto layer = match.layers.rbegin(); layer != match.layers.rend(); ++layer) {
    const auto& middleware = (*layer)->middleware_;
    for (auto m = middleware.rbegin(); m != middleware.rend(); ++m) wrapped = (*m)(std::move(wrapped));
  }
  co_await wrapped(w, r);
}

}  // namespace platform::http
