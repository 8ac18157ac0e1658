// The creation moment of a post: its date text and its local calendar date, from one clock reading.
// Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace database {

struct Moment {
  std::string Text;  // "2023-11-27 21:05:03.1234 +0000 UTC m=+12.345678901"
  int64_t Year = 0;
  int64_t Month = 0;  // 1 to 12
  int64_t Day = 0;    // 1 to 31
};

// The local time `local` with `nanos` nanoseconds within its second, and the monotonic clock's reading
// `sinceStart` from the start of the process, as the date text: "YYYY-MM-DD hh:mm:ss", ".nnnnnnnnn"
// with trailing zeros cut (left out when zero), " +hhmm", " " and the zone's abbreviation (or the
// offset again), " m=+" and the seconds with nine digits of fraction.
std::string DateText(const std::tm& local, long nanos, std::chrono::nanoseconds sinceStart);

// Now: one reading of the real-time clock in the local zone, with the monotonic clock read beside it.
Moment Now();

}  // namespace database
