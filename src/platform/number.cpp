/*
 * Quotes text for messages and parses signed decimal integers. Quote walks the text rune by rune
 * with NextRune, copying printable characters and escaping quotes, backslashes, other characters
 * and broken bytes; ParseNumber checks all syntax first, then accumulates digits and shows the
 * input through Quote in its errors.
 */
#include "platform/number.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "platform/utf8.h"

namespace platform {

namespace {

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool IsPrintable(UChar32 c) {
  if (c == ' ') return true;
  uint32_t mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

void AppendEscaped(std::string& out, UChar32 c) {
  char buf[16];
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  // Control characters below the blank and DEL take the short form, e.g. U+0001 gives \x01.
  if (c < ' ' || c == 0x7f) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
  } else if (c < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
  }
  out += buf;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    Rune rune = NextRune(text, i);
    if (rune.code < 0) {
      char buf[8];
      // A byte outside any valid sequence is shown by its own value, since it has no code point.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(rune.bytes[0]));
      out += buf;
    } else if (rune.code == '"' || rune.code == '\\') {
      out += '\\';
      out += static_cast<char>(rune.code);
    } else if (IsPrintable(rune.code)) {
      out.append(rune.bytes);
    } else {
      AppendEscaped(out, rune.code);
    }
  }
  out += '"';
  return out;
}

std::expected<int64_t, Error> ParseNumber(std::string_view text) {
  auto fail = [&](const char* why) {
    return std::unexpected(Error{"ParseNumber: parsing " + Quote(text) + ": " + why});
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
  }
  // Accumulate as a negative number so that the minimum value fits.
  int64_t value = 0;
  for (char c : digits) {
    int d = c - '0';
    // Guards value*10 - d >= INT64_MIN; division truncates toward zero. After
    // "922337203685477580", digit 8 passes and lands exactly on INT64_MIN; digit 9 gives a bound
    // of -922337203685477579, so it fails.
    if (value < (INT64_MIN + d) / 10) return fail("value out of range");
    value = value * 10 - d;
  }
  if (!negative) {
    // "9223372036854775808" reaches INT64_MIN, which has no positive counterpart.
    if (value == INT64_MIN) return fail("value out of range");
    value = -value;
  }
  return value;
}

}  // namespace platform
