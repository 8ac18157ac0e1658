#include "platform/http/cross_site.h"

#include <boost/url/parse.hpp>

#include <string_view>

#include "platform/ascii.h"
#include "platform/http/replies.h"

namespace platform::http {
namespace {

std::string_view DefaultPort(std::string_view scheme) {
  if (AsciiEqualFold(scheme, "http")) return "80";
  if (AsciiEqualFold(scheme, "https")) return "443";
  return {};
}

// Whether `origin` (scheme "://" host [ ":" port ], RFC 6454; "null" names none) names the host and
// port of `host` (host [ ":" port ], RFC 9110 section 7.2).
bool SameHostAndPort(std::string_view origin, std::string_view host) {
  const auto from = boost::urls::parse_absolute_uri(origin);
  const auto to = boost::urls::parse_authority(host);
  if (!from || !from->has_authority() || from->has_userinfo() || !from->encoded_path().empty() ||
      !to || to->has_userinfo()) {
    return false;
  }
  // A port left out is the default one of the scheme that the client used, which Origin names.
  const std::string_view fallback = DefaultPort(from->scheme());
  const auto port_of = [fallback](std::string_view port) { return port.empty() ? fallback : port; };
  const std::string_view port = port_of(from->port());
  return !port.empty() && port == port_of(to->port()) &&
         AsciiEqualFold(from->encoded_host(), to->encoded_host());
}

boost::asio::awaitable<void> ServeSameSite(const Handler& next, ResponseWriter& w, Request& r) {
  if (IsCrossSite(r)) {
    ErrorReply(w, "403 Forbidden: cross-site request", 403);
    co_return;
  }
  co_await next(w, r);
}

}  // namespace

bool IsCrossSite(const Request& r) {
  if (const auto site = r.headers.Find("Sec-Fetch-Site")) {
    if (*site != "same-origin" && *site != "none") return true;
  }
  const auto origin = r.headers.Find("Origin");
  return origin && !SameHostAndPort(*origin, r.headers.Get("Host"));
}

Handler RefuseCrossSite(Handler next) {
  return [next = std::move(next)](ResponseWriter& w, Request& r) {
    return ServeSameSite(next, w, r);
  };
}

}  // namespace platform::http
