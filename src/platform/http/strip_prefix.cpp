#include "platform/http/strip_prefix.h"

#include "platform/http/replies.h"

namespace platform::http {

namespace {

boost::asio::awaitable<void> ServeStripped(const std::string& prefix, const Handler& next,
                                           ResponseWriter& w, Request& r) {
  if (!r.path.starts_with(prefix) || !(r.raw_path.empty() || r.raw_path.starts_with(prefix))) {
    NotFound(w);
    co_return;
  }
  // The next handler sees the shortened paths, and the request gets its own back afterwards: it
  // stays as it was, without a copy of its headers.
  const bool raw = !r.raw_path.empty();
  r.path.erase(0, prefix.size());
  if (raw) r.raw_path.erase(0, prefix.size());
  co_await next(w, r);
  r.path.insert(0, prefix);
  if (raw) r.raw_path.insert(0, prefix);
}

}  // namespace

Handler StripPrefix(std::string prefix, Handler next) {
  return [prefix = std::move(prefix), next = std::move(next)](ResponseWriter& w, Request& r) {
    return ServeStripped(prefix, next, w, r);
  };
}

}  // namespace platform::http
