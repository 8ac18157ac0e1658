/*
 * Builds the shared error, not-found and redirect replies on a ResponseWriter. Redirect resolves a
 * relative target against the request path's directory, puts it in Location with high bytes
 * percent-escaped and, for GET without a caller-set type, echoes it HTML-escaped in a link.
 */
#include "platform/http/replies.h"

#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>

#include <string>

#include "platform/http/html_escape.h"
#include "platform/http/url.h"

namespace platform::http {
namespace {

namespace beast_http = boost::beast::http;

// A target without scheme and host, made absolute against the directory of `request_path` and
// cleaned; any other target, and one that is no URL reference, unchanged.
std::string ResolveTarget(std::string_view request_path, std::string_view target) {
  auto parsed = boost::urls::parse_uri_reference(target);
  // A target with a scheme or host, or one that does not parse as a reference, goes out as given.
  if (!parsed || parsed->has_scheme() || !parsed->encoded_host_and_port().empty()) {
    return std::string(target);
  }
  std::string url;
  if (target.empty() || target.front() != '/') {
    if (request_path.empty()) request_path = "/";
    // Keep the request path up to its last slash: path "/a/b" with target "c" gives "/a/c".
    url.assign(request_path.substr(0, request_path.rfind('/') + 1));
  }
  url.append(target);
  std::string query;
  // The query is split off so that cleaning leaves it alone, then joined back on.
  if (const size_t mark = url.find('?'); mark != std::string::npos) {
    query = url.substr(mark);
    url.resize(mark);
  }
  const bool trailing = !url.empty() && url.back() == '/';
  std::string cleaned = CleanPath(url);
  // Restore the trailing slash if cleaning removed it.
  if (trailing && cleaned.back() != '/') cleaned.push_back('/');
  return cleaned + query;
}

}  // namespace

void ErrorReply(ResponseWriter& w, std::string_view text, int status) {
  Fields& header = w.Header();
  header.Set("Content-Type", "text/plain; charset=utf-8");
  header.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  w.Write(body);
}

void NotFound(ResponseWriter& w) { ErrorReply(w, "404 page not found", 404); }

void Redirect(ResponseWriter& w, const Request& r, std::string_view target, int status) {
  const std::string url = ResolveTarget(r.path, target);
  Fields& header = w.Header();
  // Checked before any header is set, so a Content-Type the caller chose suppresses both the HTML
  // type and the body.
  const bool had_type = header.Has("Content-Type");
  header.Set("Location",
             PercentEscape(url, [](unsigned char c) { return c < 0x80; }, "0123456789abcdef"));
  if (!had_type && (r.method == "GET" || r.method == "HEAD")) {
    header.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (!had_type && r.method == "GET") {
    // The link text is the status's standard reason phrase, such as "Moved Permanently" for 301.
    const auto reason = beast_http::obsolete_reason(static_cast<beast_http::status>(status));
    w.Write("<a href=\"" + EscapeHtml(url) + "\">" + std::string(reason.data(), reason.size()) +
            "</a>.\n\n");
  }
}

}  // namespace platform::http
