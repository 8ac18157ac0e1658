// A count of running tasks that one thread can wait on. Safe to use from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class WaitGroup {
 public:
  void Add(int64_t n) {
    std::lock_guard lock(mutex_);
    count_ += n;
    if (count_ == 0) zero_.notify_all();
  }
  void Done() { Add(-1); }
  // Blocks until the count is zero.
  void Wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int64_t count_ = 0;
};

// Marks one member of a wait group done when it goes out of scope.
class DoneOnReturn {
 public:
  explicit DoneOnReturn(WaitGroup& waitgroup) : waitgroup_(waitgroup) {}
  ~DoneOnReturn() { waitgroup_.Done(); }
  DoneOnReturn(const DoneOnReturn&) = delete;
  DoneOnReturn& operator=(const DoneOnReturn&) = delete;

 private:
  WaitGroup& waitgroup_;
};

}  // namespace platform
