#include "platform/loops.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace platform {
namespace {

// Runs a group of `count` loops on a thread of the test until destroyed.
class RunningGroup {
 public:
  explicit RunningGroup(unsigned count) : group_(count), thread_([this] { group_.Run(); }) {}
  ~RunningGroup() {
    group_.Stop();
    thread_.join();
  }
  LoopGroup& group() { return group_; }

 private:
  LoopGroup group_;
  std::thread thread_;
};

TEST(LoopGroupTest, DealsTheLoopsInTurn) {
  LoopGroup group(3);
  boost::asio::io_context* first = &group.Next();
  EXPECT_NE(&group.Next(), first);
  EXPECT_NE(&group.Next(), first);
  EXPECT_EQ(&group.Next(), first);
}

// A task stuck in a blocking call until a later task of the same loop has run: without a hand-off
// the loop's only thread would wait for ever (here: until the test gives up).
TEST(LoopGroupTest, ALoopWhoseThreadBlocksGoesOnOnAnotherThread) {
  RunningGroup running(1);
  boost::asio::io_context& loop = running.group().Next();
  std::promise<void> later_ran;
  std::promise<bool> blocked_task_saw_it;
  boost::asio::post(loop, [&] {
    BlockingCall blocking;
    const auto status = later_ran.get_future().wait_for(std::chrono::seconds(20));
    blocked_task_saw_it.set_value(status == std::future_status::ready);
  });
  boost::asio::post(loop, [&] { later_ran.set_value(); });
  EXPECT_TRUE(blocked_task_saw_it.get_future().get());

  // The loop still serves afterwards, and a blocking call off the loops changes nothing.
  BlockingCall off_the_loops;
  std::promise<void> served;
  boost::asio::post(loop, [&] { served.set_value(); });
  served.get_future().get();
}

TEST(LoopGroupTest, WithoutABlockingCallTheLoopKeepsItsThread) {
  RunningGroup running(1);
  boost::asio::io_context& loop = running.group().Next();
  std::promise<std::thread::id> first, second;
  boost::asio::post(loop, [&] {
    first.set_value(std::this_thread::get_id());
    // Busy, but not in a blocking call: no hand-off.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
  });
  boost::asio::post(loop, [&] { second.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(first.get_future().get(), second.get_future().get());
}

// Under a limit on threads that leaves none for a hand-off, a loop whose thread blocks waits for it,
// as it would without the monitor, and then goes on; the failed hand-off ends nothing.
TEST(LoopGroupTest, WithoutAThreadToHandOffToABlockedLoopWaitsForItsOwn) {
  // The limit binds only an unprivileged user: the child becomes one nobody else is.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the group as a user of its own";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // This thread, the loop's and the monitor's.
    const rlimit three{3, 3};
    if (setuid(2147480000) != 0 || setrlimit(RLIMIT_NPROC, &three) != 0) _exit(2);
    LoopGroup group(1);
    boost::asio::io_context& loop = group.Next();
    int steps = 0;
    boost::asio::post(loop, [&] {
      BlockingCall blocking;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the monitor tries meanwhile
      steps = steps * 10 + 1;
    });
    boost::asio::post(loop, [&] {
      steps = steps * 10 + 2;
      group.Stop();
    });
    if (group.Run()) _exit(3);
    _exit(steps == 12 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform
