// The event loops of a server: one io_context per I/O thread, so the threads never contend for one
// scheduler, and each connection lives its whole life on one loop. Requests run inline on their
// loop's thread; when that thread has been inside a BlockingCall for a millisecond or more (a store
// statement waiting on a lock), a monitor hands its loop to another thread, so the other connections
// of the loop go on being served; the stuck thread leaves the loop once its call returns and waits,
// spare, for the next hand-off (or ends after a while unused, giving the memory freed on it back to
// the system). The threads are bounded; when no further thread can be had, a blocked loop waits for
// its own, as it would without the monitor. Safe to use from any thread.
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace platform {

class LoopGroup {
 public:
  // `count` loops, at least one. Nothing runs until Run.
  explicit LoopGroup(unsigned count);
  LoopGroup(const LoopGroup&) = delete;
  LoopGroup& operator=(const LoopGroup&) = delete;
  // Stops the loops and waits for their threads; call Run's caller back first.
  ~LoopGroup();

  // The loops in turn: each call gives the next one.
  boost::asio::io_context& Next();

  // Runs every loop on a thread of its own, with the monitor, until Stop; returns once every
  // thread of the group has ended. Gives back an error, at once, when the threads cannot be
  // started. Call once.
  std::optional<Error> Run();

  // Makes Run return; work still queued on the loops is dropped. Safe from any thread.
  void Stop();

 private:
  friend class BlockingCall;
  struct Loop;
  struct Worker;

  std::error_code StartWorker(Loop* loop);
  void WorkerMain(Worker* worker);
  void MonitorMain();
  void HandOff(Loop& loop);
  bool AnyBlocked() const;
  void WakeMonitor();

  static thread_local Worker* current_;  // the worker the calling thread is, if any

  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<unsigned> next_{0};
  std::atomic<uint64_t> tick_{0};            // the monitor's clock: one step a tick
  std::atomic<bool> monitor_asleep_{false};  // no blocking call seen for a while

  std::mutex mutex_;  // guards what follows; never taken on the serving path
  std::condition_variable monitor_wake_;
  std::condition_variable all_ended_;
  std::vector<std::unique_ptr<Worker>> workers_;  // every running thread of the group
  std::vector<Worker*> spare_;                    // those that wait for a loop
  bool running_ = false;
  bool stopped_ = false;
  std::thread monitor_;
};

// Marks the calling thread, while the object lives, as inside a call that may block for long. On a
// loop's thread it lets the monitor hand the loop on; elsewhere it does nothing. Nests.
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

}  // namespace platform
