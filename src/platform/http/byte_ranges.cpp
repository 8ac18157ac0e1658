#include "platform/http/byte_ranges.h"

#include <limits>
#include <optional>

#include "platform/ascii.h"

namespace platform::http {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// 1*DIGIT; a value past the range of uint64_t saturates, which no size reaches.
std::optional<uint64_t> ParseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

// One byte-range-spec or suffix-range against `size`: nothing in `range` when it does not overlap
// the representation; false when it is not well formed.
bool ParseSpec(std::string_view spec, uint64_t size, std::optional<ByteRange>& range) {
  range.reset();
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);
  if (first_text.empty()) {
    // suffix-range = "-" suffix-length
    const auto suffix = ParseDigits(last_text);
    if (!suffix) return false;
    const uint64_t length = std::min(*suffix, size);
    if (length > 0) range = ByteRange{size - length, length};
    return true;
  }
  // byte-range-spec = first-pos "-" [ last-pos ]
  const auto first = ParseDigits(first_text);
  if (!first) return false;
  uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto parsed = ParseDigits(last_text);
    if (!parsed || *parsed < *first) return false;
    last = std::min(*parsed, last);
  }
  if (*first < size) range = ByteRange{*first, last - *first + 1};
  return true;
}

}  // namespace

RangeRequest ParseRange(std::string_view header, uint64_t size) {
  const RangeRequest whole{RangeRequest::Kind::kWhole, {}};
  const RangeRequest unsatisfiable{RangeRequest::Kind::kUnsatisfiable, {}};
  const size_t equals = header.find('=');
  if (equals == std::string_view::npos || !AsciiEqualFold(header.substr(0, equals), "bytes")) {
    return whole;
  }
  std::string_view set = header.substr(equals + 1);
  RangeRequest request{RangeRequest::Kind::kRanges, {}};
  size_t specs = 0;
  uint64_t total = 0;
  while (true) {
    const size_t comma = set.find(',');
    const std::string_view spec = TrimBlanks(set.substr(0, comma));
    if (!spec.empty()) {
      if (++specs > kMaxByteRanges) return whole;
      std::optional<ByteRange> range;
      if (!ParseSpec(spec, size, range)) return unsatisfiable;
      if (range) {
        request.ranges.push_back(*range);
        total += range->length;
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (request.ranges.empty()) return unsatisfiable;
  // Overlapping ranges that ask for more than the whole cost more than the whole: send that.
  if (total > size) return whole;
  return request;
}

}  // namespace platform::http
