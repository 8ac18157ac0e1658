// The URL slug of a post title: ASCII letters in lower case, digits, "-" and "_". Safe to call from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace database {

// Trims white space, spells "&" and "@" as "and" and "at", drops quotes and apostrophes, turns figure
// to horizontal dashes into "-", transliterates the rest to ASCII (dropping what has no
// transliteration and everything above U+FFFF), lower-cases, turns every other character into "-",
// collapses runs of "-" and trims "-" and "_" at both ends. `title` is UTF-8; no length limit. A long
// title is transliterated in pieces of at least `pieceLength` UTF-16 units where it has suitable
// places (see slug.cpp), which does not change the slug. The time grows with the title's length, to
// seconds for megabytes: the call marks itself as a platform::BlockingCall, so that on an event
// loop's thread the loop's other connections are served meanwhile.
std::string Slug(std::string_view title, int32_t pieceLength = 256);

}  // namespace database
