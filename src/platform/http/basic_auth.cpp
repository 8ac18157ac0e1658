#include "platform/http/basic_auth.h"

#include <cstdint>

#include "platform/ascii.h"

namespace platform::http {
namespace {

// The value of a base64 digit of the standard alphabet, or -1.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// base64 = *( 4digit ) [ 2digit "==" / 3digit "=" ]: groups of four, pad characters only in the
// last group, and only where its data ends. Bits left over past the last byte are ignored.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    uint32_t bits = 0;
    int digits = 0;
    for (size_t i = group; i < group + 4; ++i) {
      if (text[i] == '=') break;
      const int value = DigitValue(text[i]);
      if (value < 0) return std::nullopt;
      bits = bits << 6 | static_cast<uint32_t>(value);
      ++digits;
    }
    if (digits < 4) {
      // Only the last group may be short, by one or two digits, and only pad characters follow.
      if (!last || digits < 2) return std::nullopt;
      for (size_t i = group + digits; i < group + 4; ++i) {
        if (text[i] != '=') return std::nullopt;
      }
    }
    bits <<= 6 * (4 - digits);
    for (int byte = 0; byte < digits - 1; ++byte) {
      out.push_back(static_cast<char>(bits >> (16 - 8 * byte) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::optional<BasicCredentials> ParseBasicAuth(std::string_view authorization) {
  // "Basic" in any letter case and exactly one blank.
  if (!AsciiEqualFold(authorization.substr(0, 6), "basic ")) return std::nullopt;
  std::optional<std::string> decoded = DecodeBase64(authorization.substr(6));
  if (!decoded) return std::nullopt;
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::optional<BasicCredentials> ReadBasicAuth(const Request& r) {
  const std::optional<std::string_view> authorization = r.headers.Find("Authorization");
  if (!authorization) return std::nullopt;
  return ParseBasicAuth(*authorization);
}

}  // namespace platform::http
