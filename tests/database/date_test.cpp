/*
 * Checks that DateText writes a broken-down local time, a count of nanoseconds within the second
 * and a duration as one line. The line holds the date and time, then the fraction with its
 * trailing zeros dropped (and no dot when it is zero), then the offset as a sign and four digits.
 * After that comes the zone name, or the offset again when the name is null or empty, and finally
 * the duration as m=+ with nine decimals.
 */
#include "database/date.h"

#include <gtest/gtest.h>

namespace database {
namespace {

TEST(DateTest, DateTextHasAllItsParts) {
  using std::chrono::nanoseconds;
  // The wall-clock time is the same in every case; e.g. 123'400'000 nanoseconds prints as .1234,
  // and an offset of -(3*3600+30*60) = -12600 seconds prints as -0330.
  const struct {
    long nanos;
    long offset;
    const char* zone;
    nanoseconds sinceStart;
    std::string text;
  } cases[] = {
      {0, 0, "UTC", nanoseconds(12'345'678'901), "2023-11-27 21:05:03 +0000 UTC m=+12.345678901"},
      {123'400'000, 0, "UTC", nanoseconds(0), "2023-11-27 21:05:03.1234 +0000 UTC m=+0.000000000"},
      {1, 3600, "CET", nanoseconds(1), "2023-11-27 21:05:03.000000001 +0100 CET m=+0.000000001"},
      {999'999'999, -(3 * 3600 + 30 * 60), "NST", nanoseconds(90'000'000'000),
       "2023-11-27 21:05:03.999999999 -0330 NST m=+90.000000000"},
      {0, 5 * 3600 + 45 * 60, nullptr, nanoseconds(0), "2023-11-27 21:05:03 +0545 +0545 m=+0.000000000"},
      {0, 4 * 3600, "", nanoseconds(0), "2023-11-27 21:05:03 +0400 +0400 m=+0.000000000"},
  };
  for (const auto& c : cases) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from zero, so these fields name 27 November 2023.
    local.tm_year = 2023 - 1900;
    local.tm_mon = 10;
    local.tm_mday = 27;
    local.tm_hour = 21;
    local.tm_min = 5;
    local.tm_sec = 3;
    // DateText takes the offset and the zone name from these two fields.
    local.tm_gmtoff = c.offset;
    local.tm_zone = c.zone;
    EXPECT_EQ(DateText(local, c.nanos, c.sinceStart), c.text);
  }
}

TEST(DateTest, EarlyYearsAndMidnightAreZeroFilled) {
  std::tm local{};
  // Year 999 prints as 0999, and the zeroed hour, minute and second print as 00, so each field has
  // a fixed width; the unset offset gives +0000.
  local.tm_year = 999 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_zone = "UTC";
  EXPECT_EQ(DateText(local, 0, std::chrono::nanoseconds(0)), "0999-01-01 00:00:00 +0000 UTC m=+0.000000000");
}

}  // namespace
}  // namespace database
