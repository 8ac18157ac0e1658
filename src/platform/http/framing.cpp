#include "platform/http/framing.h"

#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>  // Beast's status.hpp writes to streams without including it

#include "platform/ascii.h"
#include "platform/http/sniff.h"
#include "platform/http/token.h"

namespace platform::http {
namespace {

namespace beast_http = boost::beast::http;

void AppendNumber(std::string& out, uint64_t n, int base = 10) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n, base).ptr;
  out.append(digits, end);
}

void AppendStatusLine(std::string& out, int status) {
  out.append("HTTP/1.1 ");
  AppendNumber(out, status);
  out.push_back(' ');
  // Statuses without a registered reason get an empty one.
  std::string_view reason = beast_http::obsolete_reason(static_cast<beast_http::status>(status));
  if (!reason.starts_with('<')) out.append(reason);
  out.append("\r\n");
}

// Appends "name: value\r\n". A name that is not a token is left out, and a line break inside a
// value becomes a blank, so no handler can end the head early.
void AppendField(std::string& out, std::string_view name, std::string_view value) {
  if (name.empty() || !std::ranges::all_of(name, IsTokenChar)) return;
  out.append(name);
  out.append(": ");
  const size_t start = out.size();
  out.append(value);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  out.append("\r\n");
}

// "Date: Mon, 02 Jan 2006 15:04:05 GMT\r\n" for now, formatted once a second per thread.
std::string_view DateField() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t formatted_at = -1;
  thread_local char line[64];
  thread_local int length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != formatted_at) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    length = std::snprintf(line, sizeof line, "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n",
                           kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900,
                           utc.tm_hour, utc.tm_min, utc.tm_sec);
    formatted_at = now;
  }
  return {line, static_cast<size_t>(length)};
}

bool StatusAllowsBody(int status) {
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// The handler's Content-Length, when it set a valid one.
std::optional<uint64_t> DeclaredLength(const Fields& fields) {
  const std::optional<std::string_view> value = fields.Find("Content-Length");
  if (!value) return std::nullopt;
  const std::string_view text = *value;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

FramedReply FrameReply(const ResponseWriter& w, const ReplyContext& context, std::string& head) {
  const int status = w.status() == 0 ? 200 : w.status();
  const auto& fields = w.sent_header();
  const std::string_view written = w.body();
  const bool body_allowed = StatusAllowsBody(status);
  const std::optional<uint64_t> declared = DeclaredLength(fields);

  FramedReply reply;
  reply.close = !context.keep_alive;
  if (body_allowed && !context.head_method) reply.body = written;

  head.clear();
  AppendStatusLine(head, status);
  for (const Fields::Field f : fields) {
    // The server alone frames the reply and manages the connection.
    if (AsciiEqualFold(f.name, "Connection")) {
      if (beast_http::token_list(f.value).exists("close")) reply.close = true;
      continue;
    }
    if (AsciiEqualFold(f.name, "Transfer-Encoding")) continue;
    if (AsciiEqualFold(f.name, "Content-Length") &&
        (!declared || status < 200 || status == 204)) {
      continue;
    }
    AppendField(head, f.name, f.value);
  }
  if (body_allowed && !written.empty() && !fields.Has("Content-Type") &&
      !fields.Has("Content-Encoding")) {
    AppendField(head, "Content-Type", DetectContentType(written));
  }

  std::optional<uint64_t> length;  // the Content-Length this reply adds
  if (!body_allowed) {
    // No body and no framing.
  } else if (declared) {
    // The handler's length stands; the body is cut to it, and a shorter body spoils the connection.
    if (reply.body.size() > *declared) reply.body = reply.body.substr(0, *declared);
    if (!context.head_method && reply.body.size() < *declared) reply.close = true;
  } else if (context.head_method) {
    if (!written.empty() && written.size() <= kBufferedBodyLimit) length = written.size();
  } else if (written.size() <= kBufferedBodyLimit) {
    length = written.size();
  } else if (context.version >= 11) {
    reply.chunked = true;
  } else {
    reply.close = true;
  }

  if (context.version >= 11) {
    if (reply.close) head.append("Connection: close\r\n");
  } else if (!reply.close) {
    head.append("Connection: keep-alive\r\n");
  }
  if (reply.chunked) head.append("Transfer-Encoding: chunked\r\n");
  if (!fields.Has("Date")) head.append(DateField());
  if (length) {
    head.append("Content-Length: ");
    AppendNumber(head, *length);
    head.append("\r\n");
  }
  head.append("\r\n");
  if (reply.chunked) {
    AppendNumber(head, reply.body.size(), 16);
    head.append("\r\n");
  }
  return reply;
}

std::string RefusalReply(int status) {
  std::string reply;
  AppendStatusLine(reply, status);
  reply.append("Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n");
  AppendNumber(reply, status);
  reply.push_back(' ');
  reply.append(beast_http::obsolete_reason(static_cast<beast_http::status>(status)));
  return reply;
}

}  // namespace platform::http
