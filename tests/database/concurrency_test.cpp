/*
 * Stress-tests the post calls from many threads against one temporary store, counting successes
 * atomically and collecting distinct error texts under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/post.h"
#include "support/temp_dir.h"

namespace database {
namespace {

// 64 threads mix reads, creations and updates on one store, each for at most 50 calls or 3 seconds.
// Failures may only come back as values, and only as SQLite's busy error.
TEST(ConcurrencyTest, MixedCallsFromManyThreadsFailOnlyAsValues) {
  testing_support::TempDir dir;
  for (int i = 0; i < 8; ++i) {
    auto post = CreateNewPost();
    ASSERT_TRUE(post);
    post->GemtextContent = {"body", true};
    ASSERT_TRUE(UpdatePost(*post));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::mutex mutex;
  std::set<std::string> errors;
  std::atomic<int> succeeded{0};
  // A success only bumps the counter; failures go into a set, so each distinct text is kept once.
  auto note = [&](const auto& result) {
    if (result) {
      ++succeeded;
      return;
    }
    std::lock_guard lock(mutex);
    errors.insert(result.error().text);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 64; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50 && std::chrono::steady_clock::now() < deadline; ++i) {
        // Rotates read, create and update with a per-thread phase; e.g. t=5, i=1 gives 0, a read
        // of post 7.
        switch ((t + i) % 3) {
          case 0:
            note(GetPost(1 + (t + i) % 8));
            break;
          case 1:
            note(CreateNewPost());
            break;
          default:
            // Only eight posts are updated, so many threads write the same rows at once.
            if (auto post = GetPost(1 + t % 8)) {
              post->Title = "Thread " + std::to_string(t);
              note(UpdatePost(*post));
            } else {
              // A failed read before an update is recorded like any other failure.
              note(post);
            }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GT(succeeded.load(), 0);
  // With no errors the loop checks nothing, leaving only the success count.
  for (const auto& e : errors) EXPECT_EQ(e, "database is locked");
}

}  // namespace
}  // namespace database
