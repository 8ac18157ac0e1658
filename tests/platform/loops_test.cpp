#include "platform/loops.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
