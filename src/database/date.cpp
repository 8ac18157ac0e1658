/*
 * Builds a post's date text and calendar date from one real-time reading, localised with
 * localtime_r. The "m=+" part counts from processStart, a monotonic reading taken at static
 * initialisation.
 */
#include "database/date.h"

#include <cstdio>
#include <cstdlib>

namespace database {

namespace {

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

// Seconds east of UTC as sign, hours and minutes, with leftover seconds truncated: -19800 gives
// 330 minutes, so "-0530".
std::string Offset(long seconds) {
  char sign = seconds < 0 ? '-' : '+';
  long minutes = std::labs(seconds) / 60;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02ld%02ld", sign, minutes / 60, minutes % 60);
  return buf;
}

}  // namespace

std::string DateText(const std::tm& local, long nanos, std::chrono::nanoseconds sinceStart) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string text = buf;
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09ld", nanos);
    std::string fraction = buf;
    // Since nanos is not zero, a digit always remains: 123400000 prints ".123400000" and becomes
    // ".1234".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += fraction;
  }
  std::string offset = Offset(local.tm_gmtoff);
  text += " " + offset + " ";
  // An empty or absent zone abbreviation repeats the offset instead.
  text += local.tm_zone != nullptr && local.tm_zone[0] != '\0' ? std::string(local.tm_zone) : offset;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
  std::snprintf(buf, sizeof buf, " m=+%lld.%09lld", static_cast<long long>(seconds.count()),
                static_cast<long long>((sinceStart - seconds).count()));
  return text + buf;
}

Moment Now() {
  timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  auto monotonic = std::chrono::steady_clock::now();
  std::tm local{};
  localtime_r(&real.tv_sec, &local);
  return Moment{DateText(local, real.tv_nsec, monotonic - processStart), local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday};
}

}  // namespace database
