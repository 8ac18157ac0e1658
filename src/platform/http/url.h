// The URL operations of the HTTP layer: percent-decoding, the standard escaping of a path, and
// lexical path cleaning. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// `text` with every "%" and two hexadecimal digits turned into the byte they name, and with
// `plus_as_space` every "+" into a blank; every other byte stays. None when a "%" is not followed
// by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_as_space);

// `text` with every byte for which `keep` is false written as "%" and two hexadecimal digits taken
// from `digits` ("0123456789ABCDEF" or its lower-case form).
std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char), const char* digits);

// The standard escaping of a decoded path: ASCII letters, digits and - _ . ~ $ & + , / : ; = @ stay,
// every other byte becomes %XX with upper-case hexadecimal digits.
std::string EscapePath(std::string_view path);

// The shortest path equal to `path` by purely lexical processing: runs of "/" become one, "."
// segments are dropped, ".." drops itself and the segment before it (at the root just itself), no
// trailing "/" unless the result is "/"; the empty path gives ".". A rooted path stays rooted.
std::string CleanPath(std::string_view path);

// The router's cleaning: an empty path becomes "/", a missing leading "/" is added, the result is
// CleanPath's, with the request's trailing "/" put back when the result is not "/".
std::string CleanRequestPath(std::string_view path);

}  // namespace platform::http
