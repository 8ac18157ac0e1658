/*
 * Parses URI references leniently and writes them back. ParseUrl rejects control bytes, then peels
 * off the fragment, scheme, query, authority and path in that order, checking escapes with
 * Unescape and keeping both raw and decoded forms where Url has them. ParseAuthority and
 * ParseHostPort split userinfo, host and port from the right. Url::String reassembles the parts
 * from their raw forms, percent-escaping through AppendEscaped any byte outside the allowed set
 * while leaving existing escapes as they are.
 */
#include "platform/gemini/url.h"

#include "platform/ascii.h"
#include "platform/number.h"

namespace platform::gemini {

namespace {

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// unreserved = ALPHA / DIGIT / "-" / "." / "_" / "~"
// sub-delims = "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," / ";" / "="
bool IsUnreservedOrSubDelim(unsigned char c) {
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=";
  return IsAlpha(c) || IsDigit(c) || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// A host name byte: reg-name's bytes, and leniently ":" "[" "]" "<" ">" "\"" and every byte above 0x7F.
bool IsHostByte(unsigned char c) {
  static constexpr std::string_view kLenient = ":[]<>\"";
  return c >= 0x80 || IsUnreservedOrSubDelim(c) || kLenient.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Fail(std::string_view text, std::string_view reason) {
  return "parse " + Quote(text) + ": " + std::string(reason);
}

// pct-encoded = "%" HEXDIG HEXDIG
// Decodes every percent-escape of `part`; a "%" without two hex digits after it is the error.
std::expected<std::string, std::string> Unescape(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    // A "%" needs two more bytes: for "a%4", i is 1 and i + 2 = 3 reaches the size 3, so the error
    // quotes "%4".
    if (i + 2 >= part.size() || HexValue(part[i + 1]) < 0 || HexValue(part[i + 2]) < 0) {
      return std::unexpected("invalid URL escape " + Quote(part.substr(i, 3)));
    }
    // "%2F" gives 2 * 16 + 15 = 47, a "/" in the decoded text.
    out += static_cast<char>(HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]));
    i += 2;
  }
  return out;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
// The length of the scheme at the start of `text`, or 0 when there is none.
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    unsigned char c = text[i];
    // Only a colon ends a scheme; text with none, such as "abc", has no scheme.
    if (c == ':') return i;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// [ ":" *DIGIT ]
bool IsOptionalPort(std::string_view colon_port) {
  if (colon_port.empty()) return true;
  if (colon_port[0] != ':') return false;
  for (unsigned char c : colon_port.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// host = "[" ... "]" / reg-name, then [ ":" port ]
std::expected<void, std::string> ParseHostPort(std::string_view host_port, Url& url) {
  std::string_view host = host_port;
  std::string_view colon_port;
  // A bracketed host keeps its brackets, and only what follows "]" can be a port.
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::unexpected("missing ']' in host");
    colon_port = host.substr(close + 1);
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    colon_port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!IsOptionalPort(colon_port)) {
    return std::unexpected("invalid port " + Quote(colon_port) + " after host");
  }
  for (size_t i = 0; i < host.size(); ++i) {
    if (host[i] != '%' && !IsHostByte(host[i])) {
      return std::unexpected("invalid character " + Quote(host.substr(i, 1)) + " in host name");
    }
  }
  // Decoding here only checks the escapes; the host is stored in its escaped form.
  if (auto decoded = Unescape(host); !decoded) return std::unexpected(decoded.error());
  url.host = host;
  // A bare trailing colon, as in "host:", sets has_port with an empty port.
  url.has_port = !colon_port.empty();
  if (url.has_port) url.port = colon_port.substr(1);
  return {};
}

// authority = [ userinfo "@" ] host [ ":" port ]
std::expected<void, std::string> ParseAuthority(std::string_view authority, Url& url) {
  url.has_authority = true;
  // The last "@" separates the userinfo, so an "@" inside the userinfo stays with it.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    if (auto decoded = Unescape(userinfo); !decoded) return std::unexpected(decoded.error());
    url.has_userinfo = true;
    url.userinfo = userinfo;
    authority = authority.substr(at + 1);
  }
  return ParseHostPort(authority, url);
}

// Appends `part`, percent-escaping every byte that is neither unreserved, a sub-delim, an escape's "%"
// nor one of `extra`.
void AppendEscaped(std::string& out, std::string_view part, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : part) {
    if (c == '%' || IsUnreservedOrSubDelim(c) || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

// URI-reference = [ scheme ":" ] [ "//" authority ] path [ "?" query ] [ "#" fragment ]
std::expected<Url, Error> ParseUrl(std::string_view text) {
  // Bytes below 0x20 and 0x7F fail the whole parse; a space does not, and String later writes it
  // as "%20".
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return std::unexpected(Error{Fail(text, "invalid control character in URL")});
  }
  Url url;
  std::string_view rest = text;
  // The fragment is cut at the first "#" before anything else, so a "?" or "//" after it belongs
  // to the fragment.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    url.raw_fragment = rest.substr(hash + 1);
    auto fragment = Unescape(url.raw_fragment);
    if (!fragment) return std::unexpected(Error{Fail(text, fragment.error())});
    url.fragment = std::move(*fragment);
    rest = rest.substr(0, hash);
  }
  if (size_t length = SchemeLength(rest); length > 0) {
    url.scheme = AsciiLower(rest.substr(0, length));
    rest = rest.substr(length + 1);
  }
  // The query is kept as sent, without unescaping.
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url.has_query = true;
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // With a scheme but no leading "/", the rest is opaque: "mailto:a@b" gives opaque "a@b" and an
  // empty path.
  if (!url.scheme.empty() && !rest.starts_with('/')) {
    url.opaque = rest;
    return url;
  }
  // Without a scheme, "///" begins a path, not an empty authority.
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    // When no slash follows the authority, the path is empty.
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (auto parsed = ParseAuthority(authority, url); !parsed) {
      return std::unexpected(Error{Fail(text, parsed.error())});
    }
  }
  url.raw_path = rest;
  auto path = Unescape(rest);
  if (!path) return std::unexpected(Error{Fail(text, path.error())});
  url.path = std::move(*path);
  return url;
}

std::string Url::String() const {
  std::string out;
  // Only a size hint: the separators and any escaping can take more.
  out.reserve(scheme.size() + host.size() + raw_path.size() + query.size() + raw_fragment.size() + 16);
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    // Opaque text was never unescaped, so each "%" passes through and only bytes outside the
    // allowed set gain escapes.
    AppendEscaped(out, opaque, ":@/");
  } else {
    if (has_authority) {
      out += "//";
      if (has_userinfo) {
        AppendEscaped(out, userinfo, ":");
        out += '@';
      }
      // Bytes above 0x7F are accepted in a parsed host but escaped here: the byte 0xC3 becomes
      // "%C3".
      AppendEscaped(out, host, ":[]<>\"");
      if (has_port) {
        out += ':';
        // A parsed port holds only digits, so it is copied as is.
        out += port;
      }
    }
    AppendEscaped(out, raw_path, ":@/");
  }
  if (has_query) {
    out += '?';
    // The query goes back exactly as it was parsed.
    out += query;
  }
  if (has_fragment) {
    out += '#';
    // Written from raw_fragment, not from the decoded fragment, so escapes in the input survive.
    AppendEscaped(out, raw_fragment, ":@/?");
  }
  return out;
}

}  // namespace platform::gemini
