// Reading the numbers that request paths carry (post number, year, month), the same way on both sites.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/error.h"

namespace platform {

// Parses an optional "+" or "-" followed by one or more decimal digits, within the signed 64-bit range.
// On failure the error reads: ParseNumber: parsing "<text>": invalid syntax | value out of range,
// with <text> quoted by Quote.
std::expected<int64_t, Error> ParseNumber(std::string_view text);

// The text in double quotes, with backslash escapes for '"', '\\', non-printable characters and
// bytes that are not valid UTF-8 (\xNN).
std::string Quote(std::string_view text);

}  // namespace platform
