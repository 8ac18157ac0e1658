/*
 * Tests the pieces that bound password checking: TurnQueue's per-client and overall limits with
 * turn-taking, ClientKey's grouping of remote addresses, and basicAuthMiddleware around a handler
 * that counts the requests it lets through. GuardTest runs each request as a coroutine on its own
 * io_context. Its shared PasswordChecks gets one checking thread, one waiting place per client and
 * two waiting places in all, so a test can hold that thread and fill each bound on purpose.
 */
#include "keshttp/password_checks.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "keshttp/auth.h"
#include "keshttp/test_users.h"
#include "keshttp/turn_queue.h"

namespace keshttp {
namespace {

using platform::http::Plain;
using platform::http::Request;
using platform::http::ResponseWriter;
using testing_users::BasicAuthorization;
using testing_users::kPiluPassword;
using testing_users::kQormPassword;
using testing_users::TestUsers;

TEST(TurnQueueTest, ClientsTakeTurnsAndEachBoundRefusesWhatIsBeyondIt) {
  TurnQueue turns(/*per_client=*/2, /*total=*/4);
  std::vector<std::string> ran;
  auto job = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  EXPECT_TRUE(turns.Push("a", job("a1")));
  EXPECT_TRUE(turns.Push("a", job("a2")));
  EXPECT_FALSE(turns.Push("a", job("a3")));  // a's own bound
  EXPECT_TRUE(turns.Push("b", job("b1")));
  EXPECT_TRUE(turns.Push("c", job("c1")));
  EXPECT_FALSE(turns.Push("d", job("d1")));  // the bound of all

  turns.Pop()();  // a1; a goes behind b and c
  EXPECT_TRUE(turns.Push("a", job("a3")));
  // After a3 the total is back at four, so d1 is still refused.
  EXPECT_FALSE(turns.Push("d", job("d1")));
  // Popping until an empty Job runs the rest in turn order: b1, c1, then a's two jobs.
  for (TurnQueue::Job next; (next = turns.Pop());) next();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "c1", "a2", "a3"}));

  // The emptied queue takes a new client again, and Pop on an empty queue returns an empty Job.
  EXPECT_TRUE(turns.Push("d", job("d1")));
  turns.Pop()();
  EXPECT_EQ(ran.back(), "d1");
  EXPECT_FALSE(turns.Pop());
}

TEST(ClientKeyTest, ChecksWaitUnderTheHostAndAnIPv6HostUnderItsSlash64) {
  struct Case {
    const char* remote_addr;
    const char* key;
  } cases[] = {
      {"127.0.0.1:41000", "127.0.0.1"},
      {"127.0.0.2:41000", "127.0.0.2"},
      {"[2001:db8:1:2:aaaa:bbbb:cccc:dddd]:8018", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::1]:1", "2001:db8:1:2::/64"},
      {"[2001:db8:1:3::1]:1", "2001:db8:1:3::/64"},
      {"[::1]:5000", "::/64"},
      {"[fe80::1%2]:5000", "fe80::/64"},
      {"[nonsense]:1", "[nonsense]"},
      {"", ""},
  };
  // An IPv4 key is the host without the port. An IPv6 host is masked to its first 64 bits and
  // written compressed with "/64", so hosts in one /64 share a key, a zone such as "%2" is
  // dropped, and "::1" falls under "::/64". An address that does not parse keeps its text minus
  // the port, and an empty address stays empty.
  for (const Case& c : cases) {
    EXPECT_EQ(ClientKey(c.remote_addr), c.key) << c.remote_addr;
  }
}

// One request through a guarded handler, kept in place while its coroutine runs.
struct Exchange {
  Request r;
  ResponseWriter w;
  bool done = false;
};

class GuardTest : public testing::Test {
 protected:
  // Starts `x`, from `remote_addr` with `authorization`, through the guard on the test's loop.
  Exchange& Start(const std::string& remote_addr, const std::string& authorization,
                  std::function<bool()> client_gone = {}) {
    // A deque keeps earlier elements in place on emplace_back, so the references each running
    // coroutine holds to x.r and x.w stay valid as more requests start.
    Exchange& x = exchanges_.emplace_back();
    x.r.method = "GET";
    x.r.remote_addr = remote_addr;
    x.r.headers.Add("Authorization", authorization);
    x.r.client_gone = std::move(client_gone);
    boost::asio::co_spawn(io_, guarded_(x.w, x.r), [&x](std::exception_ptr e) {
      // Rethrowing from the completion handler makes a failure inside the guard surface from the
      // io_context's run call instead of being lost.
      if (e) std::rethrow_exception(e);
      x.done = true;
    });
    return x;
  }

  std::shared_ptr<PasswordChecks> checks_ = std::make_shared<PasswordChecks>(
      TestUsers(), CheckLimits{.threads = 1, .per_client = 1, .waiting = 2});
  int passed_ = 0;
  const platform::http::Handler guarded_ =
      basicAuthMiddleware(checks_, Plain([this](ResponseWriter& w, Request&) {
        ++passed_;
        w.Write("editor");
      }));
  boost::asio::io_context io_;
  std::deque<Exchange> exchanges_;
};

TEST_F(GuardTest, WhatTheBoundsCannotTakeIsAnswered503OnTheLoopWhileTheOthersWait) {
  const std::string right = BasicAuthorization("qorm", kQormPassword);
  const std::string wrong = BasicAuthorization("qorm", "wrong");
  const std::string pilu = BasicAuthorization("pilu7", kPiluPassword);
  // This first successful check for pilu7 is remembered, so the later request with the same
  // credentials passes without waiting.
  Exchange& remembered = Start("10.0.0.9:1", pilu);
  io_.run();
  // The io_context must be restarted before it can run again after run has returned.
  io_.restart();
  ASSERT_EQ(remembered.w.status(), 200);

  // The one bcrypt thread is held by a check until the gate opens.
  std::promise<void> entered;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // The callback signals entered and then blocks until the gate opens, which keeps the single
  // checking thread busy.
  Exchange& holder = Start("10.0.0.1:1", right, [&entered, open] {
    entered.set_value();
    open.wait();
    return false;
  });
  // poll starts the holder's coroutine without blocking; waiting on entered makes sure its check
  // has begun before more requests arrive.
  io_.poll();
  entered.get_future().wait();

  Exchange& waiting = Start("10.0.0.1:2", wrong);         // the client's one place
  Exchange& beyond_client = Start("10.0.0.1:3", right);   // beyond the client's bound
  Exchange& other = Start("10.0.0.2:1", right);           // the last place of all
  Exchange& beyond_all = Start("10.0.0.3:1", right);      // beyond the bound of all
  Exchange& again = Start("10.0.0.1:4", pilu);            // remembered: never waits
  Exchange& no_credentials = Start("10.0.0.1:5", "");
  // The refused are answered after a pause on the loop, while the bcrypt thread is still held.
  while (!beyond_client.done || !beyond_all.done) io_.run_one();

  for (Exchange* x : {&beyond_client, &beyond_all}) {
    EXPECT_EQ(x->w.status(), 503);
    EXPECT_EQ(x->w.sent_header().Get("Retry-After"), "1");
    EXPECT_EQ(x->w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(x->w.sent_header().Has("WWW-Authenticate"));
    EXPECT_EQ(x->w.body(), "503 Service Unavailable\n");
  }
  EXPECT_EQ(again.w.status(), 200);
  EXPECT_EQ(no_credentials.w.status(), 401);
  EXPECT_FALSE(holder.done || waiting.done || other.done);

  gate.set_value();
  io_.run();
  EXPECT_EQ(holder.w.status(), 200);
  EXPECT_EQ(waiting.w.status(), 401);
  EXPECT_EQ(other.w.status(), 200);
  // Four requests reached the handler: the first pilu7 request, its remembered repeat, holder and
  // other. The wrong password got 401.
  EXPECT_EQ(passed_, 4);
}

TEST_F(GuardTest, TheCheckOfAClientThatHasGoneIsRefusedAndNotRemembered) {
  const std::string right = BasicAuthorization("qorm", kQormPassword);
  // A client_gone that reports true makes the check answer 401 with the plain Unauthorized text.
  Exchange& gone = Start("10.0.0.1:1", right, [] { return true; });
  io_.run();
  io_.restart();
  EXPECT_EQ(gone.w.status(), 401);
  EXPECT_EQ(gone.w.body(), "Unauthorized.\n");

  Exchange& live = Start("10.0.0.1:2", right, [] { return false; });
  io_.run();
  EXPECT_EQ(live.w.status(), 200);
  // Only the live request reached the handler.
  EXPECT_EQ(passed_, 1);
}

}  // namespace
}  // namespace keshttp
