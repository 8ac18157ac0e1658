// The built program stays responsive to readers while other requests wait: on a locked store, on
// password checks, or on a body they never finish sending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "e2e/kestrino_process.h"
#include "support/temp_dir.h"
#include "support/tls_client.h"

namespace {

using e2e::KestrinoProcess;
using e2e::Status;

const std::string kEditor = std::string(e2e::kQormCredentials) + " ";

// The resident memory of process `pid`, in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

class ResponsivenessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::WriteCertificate());
    e2e::WriteAccounts();
    ASSERT_EQ(std::system("sqlite3 kestrino.db \"CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY,"
                          " date DATETIME, year INTEGER, month INTEGER, day INTEGER,"
                          " post_title TEXT, title_slug TEXT, markdown_content TEXT,"
                          " gemtext_content TEXT); INSERT INTO posts VALUES (1,"
                          " '2023-11-27 21:05:03', 2023, 11, 27, 'Prvi', 'prvi', NULL, 'Red.');\""),
              0);
    program_.emplace();
    ASSERT_TRUE(program_->WaitForPort(8018)) << program_->Stderr();
    ASSERT_TRUE(program_->WaitForPort(1965)) << program_->Stderr();
  }

  // More requests than the server has loops, so that every loop gets some.
  static int Many() { return 2 * static_cast<int>(std::thread::hardware_concurrency()) + 2; }

  testing_support::TempDir dir_;
  std::optional<KestrinoProcess> program_;
};

TEST_F(ResponsivenessTest, ReadersAreServedWhileWritersWaitOnALockedStore) {
  // The editor's password is checked once here, so that the writers below reach the store at once.
  ASSERT_EQ(Status(kEditor + "http://127.0.0.1:8018/editor/e/1"), 200);

  // Another process holds the write lock: readers may read, writers wait up to the busy timeout.
  sqlite3* outside = nullptr;
  ASSERT_EQ(sqlite3_open("kestrino.db", &outside), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE; UPDATE posts SET day = 28", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  std::atomic<int> writers_answered = 0;
  std::vector<std::future<int>> writers;
  for (int i = 0; i < Many(); ++i) {
    writers.push_back(std::async(std::launch::async, [&] {
      const int status = Status(kEditor + "http://127.0.0.1:8018/editor/n/");
      ++writers_answered;
      return status;
    }));
  }
  // Give the writers a moment to reach the lock; if some are late the test only proves less.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EQ(Status("http://127.0.0.1:8018/static/pen.css"), 200);
  EXPECT_EQ(testing_support::GeminiExchange(1965, "gemini://localhost/\r\n").response.substr(0, 3),
            "20 ");
  EXPECT_EQ(writers_answered, 0) << "the readers were served only after the writers gave up";

  sqlite3_exec(outside, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(outside);
  for (auto& writer : writers) EXPECT_EQ(writer.get(), 303);
}

TEST_F(ResponsivenessTest, WrongPasswordsInFlightDoNotKeepReadersWaiting) {
  constexpr int kGuesses = 8;
  std::atomic<int> guesses_answered = 0;
  std::vector<std::future<void>> guessers;
  for (int i = 0; i < Many(); ++i) {
    guessers.push_back(std::async(std::launch::async, [&] {
      for (int g = 0; g < kGuesses; ++g) {
        // A guess beyond those that may wait from one address is answered 503 at once.
        EXPECT_THAT(Status("-u 'qorm:guess " + std::to_string(g) + "' " +
                           "http://127.0.0.1:8018/editor/n/"),
                    testing::AnyOf(401, 503));
        ++guesses_answered;
      }
    }));
  }
  EXPECT_EQ(Status("http://127.0.0.1:8018/static/pen.css"), 200);
  EXPECT_EQ(Status("http://127.0.0.1:8018/"), 200);
  EXPECT_LT(guesses_answered, Many() * kGuesses)
      << "the readers were served only after every guess";
  // The guessers may fill what may wait from their address; an editor on another waits its turn.
  EXPECT_EQ(Status(kEditor + "--interface 127.0.0.2 http://127.0.0.1:8018/editor/e/1"), 200);
  for (auto& guesser : guessers) guesser.get();
}

TEST_F(ResponsivenessTest, ALargeBodySentToAReaderPageDoesNotGrowTheServer) {
  const long before = ResidentKiB(program_->pid());
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8018);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string head = "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 67108863\r\n\r\n";
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // Send 60 MiB, or as much as the server takes before it closes.
  const std::string chunk(1 << 20, 'x');
  long peak = before;
  for (int i = 0; i < 60; ++i) {
    if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    peak = std::max(peak, ResidentKiB(program_->pid()));
  }
  shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  close(fd);

  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 200);
  EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_LT(peak - before, 32 * 1024) << "KiB of growth";
}

}  // namespace
