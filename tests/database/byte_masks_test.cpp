/*
 * Checks, on 200000 random 16-byte blocks, that the portable and SSE2 scans give equal
 * printable-ASCII masks and equal masks for four chosen bytes.
 */
#include "database/byte_masks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace database::byte_masks {
namespace {

TEST(ByteMasksTest, ThePortableAndTheSse2PathsAgreeOnRandomBytes) {
#if defined(__SSE2__)
  // Bytes at the edges of what the scans tell apart, and any byte at all.
  static constexpr std::string_view kEdges = "\0\t\n\r *!~\x7F\x80\xFF"
                                             "a#=>"
                                             "\xC2\xA0";
  // A fixed seed makes any failing block recur on every run.
  std::mt19937 random(20231127);
  // Draws up to twice the table size, so about half the bytes come from kEdges and the rest are
  // any byte.
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(kEdges.size()));
  std::uniform_int_distribution<int> any_byte(0, 255);
  char bytes[16];
  for (int round = 0; round < 200000; ++round) {
    for (char& b : bytes) {
      const int at = pick(random);
      b = at < static_cast<int>(kEdges.size()) ? kEdges[at] : static_cast<char>(any_byte(random));
    }
    // Printed with a failed assertion so the offending block can be reproduced.
    const std::string shown = testing::PrintToString(std::string(bytes, sizeof bytes));
    ASSERT_EQ(PortablePrintableAscii(bytes), Sse2PrintableAscii(bytes)) << shown;
    for (char c : {'\n', '*', ' ', '\x80'}) {
      ASSERT_EQ(PortableEqual(bytes, c), Sse2Equal(bytes, c)) << shown;
    }
  }
#else
  GTEST_SKIP() << "no SSE2 on this target: only the portable path is built";
#endif
}

}  // namespace
}  // namespace database::byte_masks
