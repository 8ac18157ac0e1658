/*
 * Tests ParseRange against a representation of a given size (100 bytes in the table). It turns a
 * Range header into a RangeRequest whose kind says whether to send the whole, send the listed
 * ranges, or refuse as unsatisfiable. Ranges keep the order they were asked in and are clamped to
 * the size.
 */
#include "platform/http/byte_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::http {
namespace {

using Kind = RangeRequest::Kind;

TEST(ByteRangesTest, ReadsTheRangeHeaderAgainstTheSize) {
  struct Case {
    std::string header;
    Kind kind;
    // Ranges are start and length, not the header's inclusive first-last: "bytes=0-9" is {0, 10}.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // start, length
  } cases[] = {
      {"", Kind::kWhole, {}},
      {"bytes=0-9", Kind::kRanges, {{0, 10}}},
      {"Bytes=0-9", Kind::kRanges, {{0, 10}}},
      {"bytes=5-", Kind::kRanges, {{5, 95}}},
      {"bytes=-5", Kind::kRanges, {{95, 5}}},
      {"bytes=-500", Kind::kRanges, {{0, 100}}},
      {"bytes=90-200", Kind::kRanges, {{90, 10}}},
      {"bytes=99-99", Kind::kRanges, {{99, 1}}},
      {"bytes=0-0, 10-19 ,,\t-1", Kind::kRanges, {{0, 1}, {10, 10}, {99, 1}}},
      {"bytes=20-29,0-9", Kind::kRanges, {{20, 10}, {0, 10}}},
      {"bytes=0-99999999999999999999999", Kind::kRanges, {{0, 100}}},
      // Ranges past the end are dropped while one still overlaps.
      {"bytes=100-,0-4", Kind::kRanges, {{0, 5}}},
      // Ignored: another unit, no unit, or more than the whole asked for.
      {"items=0-9", Kind::kWhole, {}},
      {"0-9", Kind::kWhole, {}},
      {"bytes=0-,0-", Kind::kWhole, {}},
      {"bytes=0-60,40-99", Kind::kWhole, {}},
      // Nothing overlaps, or not well formed.
      {"bytes=100-", Kind::kUnsatisfiable, {}},
      {"bytes=100-200,300-", Kind::kUnsatisfiable, {}},
      {"bytes=-0", Kind::kUnsatisfiable, {}},
      {"bytes=", Kind::kUnsatisfiable, {}},
      {"bytes= , ", Kind::kUnsatisfiable, {}},
      {"bytes=5", Kind::kUnsatisfiable, {}},
      {"bytes=9-5", Kind::kUnsatisfiable, {}},
      {"bytes=a-5", Kind::kUnsatisfiable, {}},
      {"bytes=+1-5", Kind::kUnsatisfiable, {}},
      {"bytes=0 - 5", Kind::kUnsatisfiable, {}},
      {"bytes=0-5,x", Kind::kUnsatisfiable, {}},
      {"bytes=--5", Kind::kUnsatisfiable, {}},
  };
  for (const Case& c : cases) {
    // With size 100, "-5" covers bytes 95..99 and gives {95, 5}, "-500" clamps to {0, 100}, and
    // "90-200" clamps its end to 99, giving {90, 10}.
    const RangeRequest got = ParseRange(c.header, 100);
    EXPECT_EQ(got.kind, c.kind) << c.header;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Copied into pairs so a mismatch prints the whole list.
    for (const ByteRange& r : got.ranges) ranges.emplace_back(r.start, r.length);
    EXPECT_EQ(ranges, c.ranges) << c.header;
  }
}

// With size 0 no range overlaps anything, so even a suffix range or "0-" is unsatisfiable rather
// than the whole.
TEST(ByteRangesTest, NothingOfAnEmptyRepresentationCanBeSent) {
  for (const char* header : {"bytes=0-", "bytes=0-0", "bytes=-1"}) {
    EXPECT_EQ(ParseRange(header, 0).kind, Kind::kUnsatisfiable) << header;
  }
}

TEST(ByteRangesTest, TooManyRangesAreIgnored) {
  std::string header = "bytes=0-0";
  // Builds exactly kMaxByteRanges disjoint one-byte ranges 0-0, 1-1 and on; with size 1000 they
  // all lie inside, so all are kept.
  for (size_t i = 1; i < kMaxByteRanges; ++i) header += "," + std::to_string(i) + "-" + std::to_string(i);
  EXPECT_EQ(ParseRange(header, 1000).ranges.size(), kMaxByteRanges);
  // One range past the limit makes the header ignored, giving the whole representation rather than
  // an unsatisfiable one.
  header += ",999-999";
  EXPECT_EQ(ParseRange(header, 1000).kind, Kind::kWhole);
}

}  // namespace
}  // namespace platform::http
