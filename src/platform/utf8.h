// Walking a byte string as UTF-8 where any byte may be broken: each step yields one character, or one
// byte that is not part of a valid sequence. Pure; safe from any thread.
#pragma once

#include <unicode/utf8.h>

#include <cstddef>
#include <string_view>

namespace platform {

struct Rune {
  UChar32 code;      // the character, or -1 for a byte outside a valid sequence
  std::string_view bytes;  // its bytes in the text: one byte when code is -1
};

// The rune at `pos`, which must be before the end of `text`; moves `pos` past it.
inline Rune NextRune(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t start = pos;
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
  // U8_NEXT may take several bytes of a broken sequence at once; a broken byte is taken alone.
  pos = c < 0 ? start + 1 : static_cast<size_t>(i);
  return Rune{c < 0 ? -1 : c, text.substr(start, pos - start)};
}

}  // namespace platform
