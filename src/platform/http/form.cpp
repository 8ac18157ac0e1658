#include "platform/http/form.h"

#include <string.h>

#include <algorithm>
#include <expected>
#include <vector>

#include "platform/ascii.h"
#include "platform/http/token.h"
#include "platform/http/url.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;

using Values = std::map<std::string, std::string, std::less<>>;

// The fields asked for, and the first value found of each.
class Collector {
 public:
  explicit Collector(std::span<const std::string_view> names) : names_(names) {}

  // Whether `name` is a field asked for that has no value yet.
  bool Wants(std::string_view name) const {
    return std::ranges::find(names_, name) != names_.end() && !values_.contains(name);
  }
  void Add(std::string_view name, std::string value) {
    if (Wants(name)) values_.emplace(name, std::move(value));
  }
  // Takes the values of `other` for the fields that have none yet.
  void Merge(Values other) {
    for (auto& [name, value] : other) Add(name, std::move(value));
  }
  Values Take() { return std::move(values_); }

 private:
  std::span<const std::string_view> names_;
  Values values_;
};

// query = pair *( "&" pair ); pair = name [ "=" value ], each percent-decoded with "+" a blank.
// Empty pairs and pairs that do not decode are skipped; only pairs of fields still wanted are
// decoded.
void ParseUrlEncoded(std::string_view text, Collector& collector) {
  while (!text.empty()) {
    const size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto name = PercentDecode(pair.substr(0, eq), true);
    if (!name || !collector.Wants(*name)) continue;
    auto value = PercentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (value) collector.Add(*name, std::move(*value));
  }
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

std::string_view TakeToken(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && IsTokenChar(text[n])) ++n;
  std::string_view token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

// quoted-string = DQUOTE *( qdtext / "\" CHAR ) DQUOTE; `text` begins after the opening quote.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return std::nullopt;
}

// A Content-Type or Content-Disposition value:
// value = token [ "/" token ] *( OWS ";" OWS [ token "=" ( token / quoted-string ) ] ) OWS.
// The type and the parameter names are lower-cased.
struct HeaderValue {
  std::string type;
  Values params;
};

std::optional<HeaderValue> ParseHeaderValue(std::string_view text) {
  HeaderValue value;
  SkipBlanks(text);
  value.type = AsciiLower(TakeToken(text));
  if (value.type.empty()) return std::nullopt;
  if (text.starts_with('/')) {
    text.remove_prefix(1);
    std::string_view subtype = TakeToken(text);
    if (subtype.empty()) return std::nullopt;
    value.type += '/';
    value.type += AsciiLower(subtype);
  }
  for (;;) {
    SkipBlanks(text);
    if (text.empty()) return value;
    if (!text.starts_with(';')) return std::nullopt;
    text.remove_prefix(1);
    SkipBlanks(text);
    if (text.empty()) return value;
    std::string name = AsciiLower(TakeToken(text));
    if (name.empty() || !text.starts_with('=')) return std::nullopt;
    text.remove_prefix(1);
    std::string param;
    if (text.starts_with('"')) {
      text.remove_prefix(1);
      auto quoted = TakeQuoted(text);
      if (!quoted) return std::nullopt;
      param = std::move(*quoted);
    } else {
      param = TakeToken(text);
      if (param.empty()) return std::nullopt;
    }
    value.params.emplace(std::move(name), std::move(param));
  }
}

constexpr std::string_view kCrlf = "\r\n";
// The longest boundary a multipart body may have (RFC 2046).
constexpr size_t kBoundaryLimit = 70;

// One part of a multipart body: its header lines and its content.
struct Part {
  std::vector<std::pair<std::string, std::string_view>> headers;  // lower-cased name, value
  std::string_view content;
  size_t size = 0;  // header bytes and content bytes
};

// The parts of a multipart body (RFC 2046, section 5.1.1):
// body = preamble dash-boundary *( transport-padding CRLF part CRLF dash-boundary ) "--" epilogue,
// where dash-boundary = "--" boundary and a part is header lines, CRLF, then its content.
class MultipartReader {
 public:
  MultipartReader(std::string_view body, std::string_view boundary)
      : body_(body), delimiter_("--" + std::string(boundary)) {}

  // The next part; nothing at the closing delimiter, or an error.
  std::expected<std::optional<Part>, platform::Error> Next() {
    if (!started_) {
      started_ = true;
      if (!FindFirstDelimiter()) return Fail("no opening boundary");
    }
    std::string_view rest = body_.substr(pos_ + delimiter_.size());
    if (rest.starts_with("--")) return std::nullopt;
    SkipBlanks(rest);
    if (!rest.starts_with(kCrlf)) return Fail("malformed boundary line");
    rest.remove_prefix(kCrlf.size());

    Part part;
    for (;;) {
      const size_t end = rest.find(kCrlf);
      if (end == std::string_view::npos) return Fail("unterminated part header");
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end + kCrlf.size());
      part.size += end + kCrlf.size();
      if (line.empty()) break;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return Fail("malformed part header");
      std::string_view value = line.substr(colon + 1);
      SkipBlanks(value);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      part.headers.emplace_back(AsciiLower(line.substr(0, colon)), value);
    }

    const size_t content_start = body_.size() - rest.size();
    const size_t content_end = FindDelimiter(content_start);
    if (content_end == std::string_view::npos) return Fail("unterminated part");
    part.content = body_.substr(content_start, content_end - content_start);
    part.size += part.content.size();
    pos_ = content_end + kCrlf.size();
    return part;
  }

 private:
  static std::unexpected<platform::Error> Fail(std::string_view why) {
    return std::unexpected(platform::Error{"multipart: " + std::string(why)});
  }

  // Whether the delimiter at `at` ends a line: "--" (the close) or blanks and CRLF.
  bool EndsDelimiterLine(size_t at) const {
    std::string_view after = body_.substr(at + delimiter_.size());
    if (after.starts_with("--")) return true;
    SkipBlanks(after);
    return after.starts_with(kCrlf);
  }

  bool FindFirstDelimiter() {
    if (body_.starts_with(delimiter_) && EndsDelimiterLine(0)) {
      pos_ = 0;
      return true;
    }
    const size_t at = FindDelimiter(0);
    if (at == std::string_view::npos) return false;
    pos_ = at + kCrlf.size();
    return true;
  }

  // The offset of the next CRLF that begins a delimiter line, at or after `from`. memmem takes
  // linear time whatever the body holds.
  size_t FindDelimiter(size_t from) const {
    const std::string needle = std::string(kCrlf) + delimiter_;
    while (from < body_.size()) {
      const void* found =
          memmem(body_.data() + from, body_.size() - from, needle.data(), needle.size());
      if (found == nullptr) break;
      const size_t at = static_cast<const char*>(found) - body_.data();
      if (EndsDelimiterLine(at + kCrlf.size())) return at;
      from = at + 1;
    }
    return std::string_view::npos;
  }

  std::string_view body_;
  std::string delimiter_;
  bool started_ = false;
  size_t pos_ = 0;  // where the current delimiter begins
};

std::string_view PartHeader(const Part& part, std::string_view name) {
  for (const auto& [key, value] : part.headers) {
    if (key == name) return value;
  }
  return {};
}

// The value fields of a multipart body: parts whose disposition is form-data with a name and
// without a filename.
std::expected<Values, platform::Error> ParseMultipart(std::string_view body,
                                                      std::string_view boundary,
                                                      std::span<const std::string_view> names) {
  Collector collector(names);
  MultipartReader reader(body, boundary);
  size_t used = 0;
  for (;;) {
    auto part = reader.Next();
    if (!part) return std::unexpected(part.error());
    if (!*part) return collector.Take();
    auto disposition = ParseHeaderValue(PartHeader(**part, "content-disposition"));
    if (!disposition || disposition->type != "form-data") continue;
    if (disposition->params.contains("filename")) continue;
    auto name = disposition->params.find("name");
    if (name == disposition->params.end() || name->second.empty()) continue;
    used += (*part)->size;
    if (used > kMultipartFormAllowance) {
      return std::unexpected(platform::Error{"multipart: message too large"});
    }
    collector.Add(name->second, std::string((*part)->content));
  }
}

bool MethodHasBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// A body's text, or the body error for the form: `too_large` when it is longer than `limit`.
asio::awaitable<std::expected<std::string, platform::Error>> ReadFormBody(
    Request& r, std::size_t limit, std::string_view too_large) {
  if (!r.read_body) co_return std::string();
  auto body = co_await r.read_body(limit);
  if (!body && body.error().text == kBodyTooLarge) {
    co_return std::unexpected(platform::Error{std::string(too_large)});
  }
  co_return body;
}

// The value fields of a multipart body (see ParseMultipart), read under kMultipartBodyLimit.
asio::awaitable<std::expected<Values, platform::Error>> ReadMultipart(
    Request& r, const HeaderValue& type, std::span<const std::string_view> names) {
  auto boundary = type.params.find("boundary");
  if (boundary == type.params.end() || boundary->second.empty()) {
    co_return std::unexpected(platform::Error{"multipart: no boundary"});
  }
  if (boundary->second.size() > kBoundaryLimit) {
    co_return std::unexpected(platform::Error{"multipart: boundary longer than 70 characters"});
  }
  auto body = co_await ReadFormBody(r, kMultipartBodyLimit, "multipart: message too large");
  if (!body) co_return std::unexpected(body.error());
  co_return ParseMultipart(*body, boundary->second, names);
}

}  // namespace

asio::awaitable<Form> ReadForm(Request& r, std::span<const std::string_view> names) {
  Form form;
  Collector collector(names);
  std::optional<HeaderValue> type;
  if (MethodHasBody(r.method)) {
    type = ParseHeaderValue(r.headers.Find("Content-Type").value_or("application/octet-stream"));
  }

  if (type && type->type == "application/x-www-form-urlencoded") {
    auto body = co_await ReadFormBody(r, kUrlEncodedFormLimit, "form body larger than 10 MiB");
    if (body) {
      ParseUrlEncoded(*body, collector);
    } else {
      form.body_error = body.error();
    }
  }
  ParseUrlEncoded(r.raw_query, collector);
  if (type && type->type == "multipart/form-data") {
    auto values = co_await ReadMultipart(r, *type, names);
    if (values) {
      collector.Merge(std::move(*values));
    } else {
      form.body_error = values.error();
    }
  }
  form.values = collector.Take();
  co_return form;
}

}  // namespace platform::http
