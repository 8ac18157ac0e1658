#include "platform/loops.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/free_memory.h"

namespace platform {
namespace {

namespace asio = boost::asio;

// The monitor's period. A loop whose thread is inside a blocking call at two ticks in a row is
// handed on, so a blocked loop waits one to two ticks.
constexpr auto kTick = std::chrono::milliseconds(1);
// Ticks without any blocking call after which the monitor sleeps until the next one begins.
constexpr int kQuietTicks = 100;
// A spare thread unused this long ends.
constexpr auto kSpareLifetime = std::chrono::seconds(10);
// The most threads a group runs, its loops' own included. Beyond it a blocked loop waits for its
// thread, as any loop would without the monitor.
constexpr size_t kMaxThreads = 256;

}  // namespace

struct LoopGroup::Loop {
  // Hint 1: what a loop's thread posts stays on that thread, without locks or wake-ups. A second
  // thread runs the loop only during a hand-off.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::atomic<Worker*> owner{nullptr};  // the thread that runs the loop
};

struct LoopGroup::Worker {
  explicit Worker(LoopGroup* g) : group(g) {}

  LoopGroup* const group;
  // The monitor's tick (plus one) at which the outermost blocking call of the thread began; 0
  // outside one. Written by the thread, read by the monitor.
  alignas(64) std::atomic<uint64_t> blocked_since{0};
  int depth = 0;          // blocking calls entered and not left; the thread's own
  Loop* loop = nullptr;   // the loop to run; set under the group's mutex
  std::condition_variable wake;
};

thread_local LoopGroup::Worker* LoopGroup::current_ = nullptr;

namespace {

// A worker ends after a burst of hand-offs has passed (or when the group stops): it gives back the
// memory that the burst's threads used, a store connection each with its page cache among it, once
// the rest of its own thread-local state has gone.
struct TrimOnExit {
  ~TrimOnExit() { GiveBackFreeMemory(); }
};

}  // namespace

LoopGroup::LoopGroup(unsigned count) {
  for (unsigned i = 0; i < std::max(1u, count); ++i) loops_.push_back(std::make_unique<Loop>());
}

LoopGroup::~LoopGroup() {
  Stop();
  std::unique_lock lock(mutex_);
  all_ended_.wait(lock, [this] { return workers_.empty(); });
}

asio::io_context& LoopGroup::Next() {
  return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->io;
}

std::optional<Error> LoopGroup::Run() {
  std::error_code error;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return std::nullopt;
    running_ = true;
    for (auto& loop : loops_) {
      if (!error) error = StartWorker(loop.get());
    }
    if (!error) {
      try {
        monitor_ = std::thread([this] { MonitorMain(); });
      } catch (const std::system_error& e) {
        error = e.code();
      }
    }
  }
  if (error) {
    Stop();
  } else {
    monitor_.join();
  }
  std::unique_lock lock(mutex_);
  all_ended_.wait(lock, [this] { return workers_.empty(); });
  if (error) return Error{"event loops: cannot start a thread: " + error.message()};
  return std::nullopt;
}

void LoopGroup::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& worker : workers_) worker->wake.notify_one();
  }
  monitor_wake_.notify_all();
  for (auto& loop : loops_) loop->io.stop();
}

// Called with the mutex held, which the new thread takes first: it starts on the loop only once
// registered here. When no thread can be had (a limit on threads or processes), nothing changes.
std::error_code LoopGroup::StartWorker(Loop* loop) {
  auto worker = std::make_unique<Worker>(this);
  Worker* w = worker.get();
  try {
    std::thread([this, w] { WorkerMain(w); }).detach();
  } catch (const std::system_error& e) {
    return e.code();
  }
  w->loop = loop;
  loop->owner.store(w, std::memory_order_release);
  workers_.push_back(std::move(worker));
  return {};
}

void LoopGroup::WorkerMain(Worker* w) {
  // Made before any other thread-local object of the thread, so destroyed after all of them.
  thread_local TrimOnExit trim;
  current_ = w;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (Loop* loop = w->loop) {
      lock.unlock();
      while (loop->owner.load(std::memory_order_acquire) == w && !loop->io.stopped()) {
        loop->io.run_one();
      }
      // Handed on. What this thread's last step queued may wait on the loop until the next event
      // there; a post from outside the loop wakes its new thread.
      if (!loop->io.stopped()) asio::post(loop->io, [] {});
      lock.lock();
      w->loop = nullptr;
      spare_.push_back(w);
    }
    if (stopped_) break;
    if (!w->wake.wait_for(lock, kSpareLifetime, [&] { return w->loop != nullptr || stopped_; })) {
      break;  // unused for a while
    }
  }
  current_ = nullptr;
  std::erase(spare_, w);
  std::erase_if(workers_, [w](const auto& worker) { return worker.get() == w; });
  if (workers_.empty()) all_ended_.notify_all();
}

void LoopGroup::MonitorMain() {
  std::unique_lock lock(mutex_);
  int quiet = 0;
  while (!stopped_) {
    if (quiet >= kQuietTicks) {
      // Sleep until a blocking call begins. Set the flag before looking: a call that begins after
      // the look sees the flag and wakes the monitor.
      monitor_asleep_.store(true);
      monitor_wake_.wait(lock, [this] { return stopped_ || !monitor_asleep_.load() || AnyBlocked(); });
      monitor_asleep_.store(false);
      quiet = 0;
      continue;
    }
    if (monitor_wake_.wait_for(lock, kTick, [this] { return stopped_; })) break;
    const uint64_t now = tick_.fetch_add(1, std::memory_order_relaxed) + 1;
    bool any = false;
    for (auto& loop : loops_) {
      const uint64_t since =
          loop->owner.load(std::memory_order_acquire)->blocked_since.load(std::memory_order_relaxed);
      if (since == 0) continue;
      any = true;
      // A call that began after this tick's look at the clock records the next tick: it has not
      // lasted a tick yet.
      if (now > since) HandOff(*loop);
    }
    quiet = any ? 0 : quiet + 1;
  }
}

bool LoopGroup::AnyBlocked() const {
  return std::ranges::any_of(loops_, [](const auto& loop) {
    return loop->owner.load(std::memory_order_acquire)->blocked_since.load() != 0;
  });
}

// Called with the mutex held.
void LoopGroup::HandOff(Loop& loop) {
  if (!spare_.empty()) {
    Worker* w = spare_.back();
    spare_.pop_back();
    w->loop = &loop;
    loop.owner.store(w, std::memory_order_release);
    w->wake.notify_one();
  } else if (workers_.size() < kMaxThreads) {
    // Without a new thread the loop waits for its own, as it would without the monitor; the next
    // tick tries again.
    StartWorker(&loop);
  }
}

void LoopGroup::WakeMonitor() {
  {
    std::lock_guard lock(mutex_);
    monitor_asleep_.store(false);
  }
  monitor_wake_.notify_one();
}

BlockingCall::BlockingCall() {
  LoopGroup::Worker* w = LoopGroup::current_;
  if (w == nullptr || w->depth++ > 0) return;
  LoopGroup& group = *w->group;
  w->blocked_since.store(group.tick_.load(std::memory_order_relaxed) + 1);
  if (group.monitor_asleep_.load()) group.WakeMonitor();
}

BlockingCall::~BlockingCall() {
  LoopGroup::Worker* w = LoopGroup::current_;
  if (w != nullptr && --w->depth == 0) w->blocked_since.store(0, std::memory_order_release);
}

}  // namespace platform
