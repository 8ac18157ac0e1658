/*
 * Splits a request target into path and query. PathAndQuery picks the path-and-query part by the
 * target's form, then the query is cut at the first "?" and kept escaped. The path is
 * percent-decoded, and its raw form is kept only when re-escaping the decoded path does not
 * reproduce it.
 */
#include "platform/http/request_target.h"

#include <optional>

#include "platform/http/url.h"

namespace platform::http {
namespace {

// The path and query part of the target: from its first "/" on, or empty when there is none.
std::optional<std::string_view> PathAndQuery(std::string_view method, std::string_view target) {
  if (target.starts_with('/')) return target;
  if (target == "*") return target;
  const size_t scheme_end = target.find("://");
  if (scheme_end != std::string_view::npos && scheme_end > 0) {
    const size_t authority_end = target.find_first_of("/?", scheme_end + 3);
    return authority_end == std::string_view::npos ? std::string_view()
                                                   : target.substr(authority_end);
  }
  // The authority-form host:port of CONNECT carries no path.
  if (method == "CONNECT" && !target.empty()) return std::string_view();
  return std::nullopt;
}

}  // namespace

bool ParseRequestTarget(std::string_view method, Request& r) {
  const std::optional<std::string_view> rest = PathAndQuery(method, r.target);
  if (!rest) return false;
  std::string_view raw = *rest;
  r.raw_query.clear();
  if (const size_t question = raw.find('?'); question != std::string_view::npos) {
    r.raw_query.assign(raw.substr(question + 1));
    raw = raw.substr(0, question);
  }
  std::optional<std::string> decoded = PercentDecode(raw, false);
  if (!decoded) return false;
  r.path = std::move(*decoded);
  if (EscapePath(r.path) == raw) {
    r.raw_path.clear();
  } else {
    r.raw_path.assign(raw);
  }
  return true;
}

}  // namespace platform::http
