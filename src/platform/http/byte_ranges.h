// The "Range" request header for byte ranges: parsing against a representation's size. Pure
// function; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::http {

struct ByteRange {
  uint64_t start;
  uint64_t length;
};

// What to do with a Range header.
struct RangeRequest {
  enum class Kind {
    kWhole,          // send the whole representation (no header, or one that is to be ignored)
    kRanges,         // send `ranges`, in the order asked
    kUnsatisfiable,  // 416: malformed, or no range overlaps the representation
  };
  Kind kind;
  std::vector<ByteRange> ranges;
};

// Most ranges one request may ask for; more are ignored as a whole.
inline constexpr size_t kMaxByteRanges = 100;

// Reads `header` (the Range value; empty when absent) for a representation of `size` bytes:
// "bytes=" (the unit in any case) and a comma-separated list of "first-last", "first-" and
// "-suffix" specs, blanks allowed around the commas. Another unit, more than kMaxByteRanges
// ranges, or ranges that add up to more than the size are ignored (kWhole); a spec that is not
// well formed makes the whole header kUnsatisfiable, as does a set in which no range overlaps.
// Ranges are clamped to the representation.
RangeRequest ParseRange(std::string_view header, uint64_t size);

}  // namespace platform::http
