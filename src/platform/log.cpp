/*
 * Builds each line fully outside the lock, then writes and flushes it under a process-wide mutex
 * so lines from concurrent threads never mix; Fatal reuses Log.
 */
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace platform {

namespace {
std::mutex log_mutex;
}  // namespace

void Log(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(prefix, n);
  line.append(text);
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(log_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Fatal(std::string_view text) {
  Log(text);
  // _Exit skips exit handlers and static destructors, so stderr was flushed explicitly first.
  std::_Exit(1);
}

}  // namespace platform
