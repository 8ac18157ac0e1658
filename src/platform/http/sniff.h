// Content-type detection for replies written without a type: the MIME sniffing rules for a resource
// of unknown type, applied to at most the first 512 bytes. Pure function; safe from any thread.
#pragma once

#include <string_view>

namespace platform::http {

// How many leading bytes of a body decide its type.
inline constexpr std::size_t kSniffLength = 512;

// The media type of `data` (only its first kSniffLength bytes are looked at): a known signature's
// type, else "text/plain; charset=utf-8" for text without binary bytes, else
// "application/octet-stream". The result is a static text.
std::string_view DetectContentType(std::string_view data);

}  // namespace platform::http
