/*
 * Drives a live server over real sockets. Each TestServer listens on a loopback port, and
 * RawClient sends bytes by hand and reads the reply, so framing, connection lifetime and logging
 * are seen as a client sees them. The tests cover listening on every address, listen errors,
 * thousands of idle connections beside a half-sent head, replies that close, a lingering close,
 * oversized pipelined heads, a last chunk split across reads, and backoff when accept fails. The
 * last test depends on the accept defined at the end, which fails while accept_fails is set, and
 * on StderrFile capturing the server's log.
 */
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/server.h"
#include "test_server.h"

namespace platform::http {
namespace {

using testing_support::ClientContext;
using testing_support::MaskDate;
using testing_support::RawClient;
using testing_support::TestServer;
using tcp = boost::asio::ip::tcp;
namespace beast_http = boost::beast::http;

// Asks the server to close after replying, so ReadToEnd returns once the server closes.
constexpr std::string_view kClosingGet = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";

// Writes back remote_addr, the peer as the server saw it: host:port, IPv6 in brackets.
void EchoRemote(ResponseWriter& w, Request& r) { w.Write(r.remote_addr); }

TEST(ConnectionsTest, AnEmptyHostListensOnEveryLocalAddress) {
  // An empty host with port 0 lets the system choose a free port on every local address.
  TestServer server(Plain(EchoRemote), ":0");
  {
    RawClient client(server.port(), "127.0.0.1");
    // The client's own local port is the port the server must report for its peer.
    const std::string local = std::to_string(client.socket().local_endpoint().port());
    client.Send(kClosingGet);
    EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\n127.0.0.1:" + local));
  }
  // A probe connection to ::1 shows whether IPv6 loopback exists; without it only the IPv6 half is
  // skipped, the IPv4 checks having already run.
  tcp::socket probe(ClientContext());
  boost::system::error_code no_ipv6;
  probe.connect(tcp::endpoint(boost::asio::ip::make_address("::1"), server.port()), no_ipv6);
  if (no_ipv6) GTEST_SKIP() << "no IPv6 loopback here";
  RawClient client(server.port(), "::1");
  const std::string local = std::to_string(client.socket().local_endpoint().port());
  client.Send(kClosingGet);
  EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\n[::1]:" + local));
}

TEST(ConnectionsTest, ListenErrorsNameTheNetworkAndTheAddress) {
  // taken holds a port, so binding it again fails with the address in use, whether the host is
  // written or left empty.
  TestServer taken(Plain(EchoRemote));
  const std::string port = std::to_string(taken.port());
  struct Case {
    std::string address;
    std::string error;
  } cases[] = {
      {"127.0.0.1:" + port, "listen tcp 127.0.0.1:" + port + ": bind: Address already in use"},
      {":" + port, "listen tcp :" + port + ": bind: Address already in use"},
      {"8018", "listen tcp 8018: missing port in address"},
      {"127.0.0.1:http", "listen tcp 127.0.0.1:http: invalid port \"http\""},
      {"127.0.0.1:65536", "listen tcp 127.0.0.1:65536: invalid port \"65536\""},
  };
  // Listen returns an error value, whose text is "listen tcp <address>: " followed by the reason.
  for (const Case& c : cases) {
    auto server = Server::Listen(c.address, Plain(EchoRemote));
    ASSERT_FALSE(server.has_value()) << c.address;
    EXPECT_EQ(server.error().text, c.error);
  }
}

// Raises the soft limit on open descriptors to `wanted`, or returns false when the hard limit is
// lower.
bool RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // The soft limit is already high enough.
  if (limit.rlim_cur >= wanted) return true;
  // The soft limit may not exceed a finite hard limit.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(ConnectionsTest, IdleAndHalfSentRequestsKeepNobodyWaiting) {
  constexpr int kIdle = 2000;
  // Client and server sockets live in this one process, so each idle connection costs two
  // descriptors: 2 * 2000 + 500 = 4500 with headroom.
  if (!RaiseDescriptorLimit(2 * kIdle + 500)) GTEST_SKIP() << "too few descriptors allowed";
  TestServer server(Plain([](ResponseWriter& w, Request&) { w.Write("ok"); }));
  // Sends a keep-alive request and reads exactly one response with Beast, leaving the connection
  // open for reuse.
  auto exchange = [](RawClient& client) {
    client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    boost::beast::flat_buffer buffer;
    beast_http::response<beast_http::string_body> reply;
    beast_http::read(client.socket(), buffer, reply);
    return reply.body();
  };

  std::vector<RawClient> idle;
  // Reserving up front avoids reallocating the vector while 2000 clients are added.
  idle.reserve(kIdle);
  for (int i = 0; i < kIdle; ++i) {
    idle.emplace_back(server.port());
    ASSERT_EQ(exchange(idle.back()), "ok");
  }
  RawClient slow(server.port());
  // The head stops inside a field, so the server holds a request in progress on this connection.
  slow.Send("GET / HTTP/1.1\r\nHost:");

  RawClient other(server.port());
  // A new client must still be served while 2000 idle connections and the half-sent head stay
  // open.
  other.Send(kClosingGet);
  EXPECT_TRUE(other.ReadToEnd().ends_with("\r\n\r\nok"));
  // The oldest idle connection still answers, so keeping so many open dropped none.
  EXPECT_EQ(exchange(idle.front()), "ok");
  // Finishing the head gets a reply, so the half-sent request was kept rather than dropped.
  slow.Send(" t\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(slow.ReadToEnd().ends_with("\r\n\r\nok"));
}

TEST(ConnectionsTest, AReplyThatClosesArrivesWholeThoughTheClientSendsMore) {
  // Large enough that the reply is still on its way when the second request arrives 300 ms later.
  const std::string page(4'900'000, 'p');
  TestServer server(Plain([&](ResponseWriter& w, Request&) { w.Write(page); }));
  struct Case {
    std::string request;
    // An HTTP/1.1 reply that closes is chunked, so its expected body carries the chunk-size line
    // and the last chunk; the HTTP/1.0 reply is the raw page ended by the close.
    std::string body;  // as framed
  } cases[] = {
      {std::string(kClosingGet), "4ac4e0\r\n" + page + "\r\n0\r\n\r\n"},
      {"GET / HTTP/1.0\r\n\r\n", page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RawClient client(server.port());
    client.Send(c.request);
    // Sent while the reply is still on its way; closing on it unread would reset the connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.Send(kClosingGet);
    const std::string reply = client.ReadToEnd();
    const std::size_t head_end = reply.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    // Counts the bytes after the blank line ending the head (the 4 bytes of \r\n\r\n) and compares
    // them with the framed body's length.
    EXPECT_EQ(reply.size() - head_end - 4, c.body.size());
    // Only the last 20 bytes are compared, which shows the tail arrived without comparing
    // megabytes.
    EXPECT_TRUE(reply.ends_with(c.body.substr(c.body.size() - 20)));
  }
}

TEST(ConnectionsTest, ALingeringCloseEndsThoughTheClientNeverDoes) {
  TestServer server(Plain([](ResponseWriter& w, Request&) { w.Write("ok"); }));
  RawClient client(server.port());
  client.Send(kClosingGet);
  EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\nok"));
  // The client keeps its side open and sending; once the server has let go, a send fails.
  boost::system::error_code ec;
  // Writes every 50 ms, at most 400 times, about 20 s in all; the first failing write sets ec and
  // ends the loop.
  for (int i = 0; i < 400 && !ec; ++i) {
    boost::asio::write(client.socket(), boost::asio::buffer("x", 1), ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ec) << "the server still holds the connection";
}

TEST(ConnectionsTest, EachPipelinedHeadOverTheLimitIsRefusedWith431) {
  TestServer server(Plain([](ResponseWriter& w, Request&) { w.Write("served"); }));
  // A head of at least `size` bytes made of fields of 1000 bytes.
  auto head_of = [](std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nHost: t\r\n";
    while (head.size() < size) head.append("X: ").append(995, 'x').append("\r\n");
    return head.append("\r\n");
  };
  RawClient client(server.port());
  // Both heads go in one write, pipelined: the first, about 1,000,000 bytes, is served, while the
  // second is at least (1 << 20) + 4096 + 100 = 1,052,772 bytes, which the test expects refused.
  client.Send(head_of(1'000'000) + head_of((1 << 20) + 4096 + 100));
  // MaskDate replaces the Date value so the whole reply can be compared as fixed text.
  EXPECT_EQ(MaskDate(client.ReadToEnd()),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: <date>\r\n"
            "Content-Length: 6\r\n\r\nserved"
            "HTTP/1.1 431 Request Header Fields Too Large\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "431 Request Header Fields Too Large");
}

// Echoes the body it reads.
boost::asio::awaitable<void> EchoBody(ResponseWriter& w, Request& r) {
  // Whatever read_body returns is echoed, prefixed "read " on success or "error: " with its text
  // otherwise.
  auto body = co_await r.read_body(100);
  w.Write(body ? "read " + *body : "error: " + body.error().text);
}

TEST(ConnectionsTest, ALastChunkSplitAcrossReadsEndsTheBody) {
  // One server reads the body and one never does, so in the unread case the server itself must
  // consume the chunked body to reuse the connection.
  TestServer reading(EchoBody);
  TestServer unread(Plain([](ResponseWriter& w, Request&) { w.Write("unread"); }));
  struct Case {
    const TestServer& server;
    std::vector<std::string> writes;
    std::string body;
  } cases[] = {
      {reading, {"0\r\n", "\r", "\n"}, "read "},
      {unread, {"0\r\n", "\r", "\n"}, "unread"},
      {reading, {"0\r\n", "X", "-Note: 1\r\n", "\r\n"}, "read "},
      {reading, {"2\r\nab\r\n0\r\n", "\r", "\n"}, "read ab"},
  };
  for (const Case& c : cases) {
    RawClient client(c.server.port());
    // With Nagle's algorithm off and a 100 ms pause between them, the pieces leave as separate
    // segments, so the server meets the final CRLF split across reads.
    client.socket().set_option(tcp::no_delay(true));
    client.Send("POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (const std::string& piece : c.writes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      client.Send(piece);
    }
    boost::beast::flat_buffer buffer;
    beast_http::response<beast_http::string_body> reply;
    beast_http::read(client.socket(), buffer, reply);
    EXPECT_EQ(reply.body(), c.body);
    // The body ended where it should: the connection takes the next request.
    client.Send(kClosingGet);
    beast_http::response<beast_http::string_body> next;
    boost::system::error_code ec;
    beast_http::read(client.socket(), buffer, next, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
}

// Standard error sent to a temporary file, which the test reads while the server writes to it.
class StderrFile {
 public:
  // stderr is flushed before fd 2 is redirected so earlier buffered output goes to the real
  // stderr; saved_ keeps a copy of the original for the destructor.
  StderrFile() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    dup2(fileno(file_), 2);
  }
  // Flushes into the file, puts the original fd 2 back, then closes the copy and the temporary
  // file, in that order.
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::fclose(file_);
  }
  std::string Text() const {
    // pread reads from offset 0 without moving the file offset shared with fd 2, so log writes
    // keep appending where they were; at most 64 KiB is read, and a failed read gives empty text.
    std::string text(1 << 16, '\0');
    const ssize_t n = pread(fileno(file_), text.data(), text.size(), 0);
    text.resize(n > 0 ? n : 0);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// While set, accept() in this program fails as when the process has run out of descriptors.
std::atomic<bool> accept_fails = false;

TEST(ConnectionsTest, BacksOffWhileAcceptingFailsAndStartsAgainAfterASuccess) {
  TestServer server(Plain([](ResponseWriter& w, Request&) { w.Write("ok"); }));
  // The log entry expected on each failed accept; the delay follows "retrying in ".
  const std::string error =
      "http: Accept error: accept tcp 127.0.0.1:" + std::to_string(server.port()) +
      ": accept: Too many open files; retrying in ";
  StderrFile log;

  // Two rounds show that after a success the next run of failures starts again at 5 ms.
  for (int round = 0; round < 2; ++round) {
    // Only entries logged after this point belong to this round.
    const size_t logged_before = log.Text().size();
    accept_fails = true;
    RawClient client(server.port());
    std::string entries;
    // Waits up to 2000 × 5 ms = 10 s for the 10 ms entry, which means at least two failures in a
    // row.
    for (int wait = 0; wait < 2000 && entries.find(error + "10ms\n") == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      entries = log.Text().substr(logged_before);
    }
    // Once the flag clears, the next retry accepts the waiting client, which is served below.
    accept_fails = false;

    // Each run of failures starts at 5 ms and doubles.
    const size_t first = entries.find(error);
    ASSERT_NE(first, std::string::npos) << entries;
    // error.size() + 4 spans exactly "5ms\n", so the first entry of the round must carry the 5 ms
    // delay.
    EXPECT_EQ(entries.substr(first, error.size() + 4), error + "5ms\n") << entries;
    EXPECT_NE(entries.find(error + "10ms\n"), std::string::npos) << entries;

    client.Send(kClosingGet);
    EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\nok"));
  }
}

}  // namespace
}  // namespace platform::http

// Replaces accept for this program: while accept_fails is set every call fails with EMFILE;
// otherwise it forwards to the next accept found after this one.
extern "C" int accept(int fd, sockaddr* address, socklen_t* length) {
  if (platform::http::accept_fails) {
    errno = EMFILE;
    return -1;
  }
  using Accept = int (*)(int, sockaddr*, socklen_t*);
  // Looked up once; a function-local static is initialized only once even when several threads
  // call.
  static const auto next = reinterpret_cast<Accept>(dlsym(RTLD_NEXT, "accept"));
  return next(fd, address, length);
}
