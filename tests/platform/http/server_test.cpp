/*
 * Tests the HTTP server end to end: a TestServer runs a handler on a local port, and a RawClient
 * writes raw request bytes and reads the raw reply, sometimes parsed with Boost.Beast. The cases
 * pin how replies are framed and typed, and how a handler's headers are sanitised. They also cover
 * keep-alive and pipelining, what the handler is given, and how request bodies are read, drained
 * or refused. Others check how malformed or oversized requests are answered, and how a failing
 * handler loses its connection and is logged. MaskDate replaces the Date value so that replies
 * compare as fixed text.
 */
#include "platform/http/server.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/router.h"
#include "platform/traced_error.h"
#include "test_server.h"

namespace platform::http {
namespace {

using testing_support::MaskDate;
using testing_support::RawClient;
using testing_support::TestServer;
namespace beast_http = boost::beast::http;

// Builds a request head with a Host line. extra defaults to "Connection: close" so the server ends
// the connection and ReadToEnd returns; passing "" keeps an HTTP/1.1 connection open.
std::string RequestText(std::string_view method, std::string_view path,
                        std::string_view version = "1.1",
                        std::string_view extra = "Connection: close\r\n") {
  std::string r(method);
  r.append(" ").append(path).append(" HTTP/").append(version).append("\r\nHost: t\r\n");
  r.append(extra).append("\r\n");
  return r;
}

TEST(ServerTest, FramesEachReplyByItsSizeMethodAndVersion) {
  // "\n<!DOCTYPE html>\n" is 17 bytes, so page is 2,049 bytes, one past the 2,048 that still get a
  // Content-Length; its chunk size line reads 801, which is 2,049 in hex.
  const std::string page = "\n<!DOCTYPE html>\n" + std::string(2049 - 17, 'p');
  const std::string long_text(3000, 't');
  struct Case {
    std::string request;
    std::function<void(ResponseWriter&)> answer;
    std::string reply;  // with the Date value masked
  } cases[] = {
      {RequestText("GET", "/0"), [](ResponseWriter& w) { w.Write("hello"); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
       "Date: <date>\r\nContent-Length: 5\r\n\r\nhello"},
      {RequestText("GET", "/1"), [](ResponseWriter& w) { w.Write(std::string(2048, 'a')); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
       "Date: <date>\r\nContent-Length: 2048\r\n\r\n" +
           std::string(2048, 'a')},
      // A page of more than 2,048 bytes is chunked on HTTP/1.1 and typed from its first bytes.
      {RequestText("GET", "/2"), [&](ResponseWriter& w) { w.Write(page); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
       "Transfer-Encoding: chunked\r\nDate: <date>\r\n\r\n801\r\n" +
           page + "\r\n0\r\n\r\n"},
      // On HTTP/1.0 it ends with the connection.
      {RequestText("GET", "/3", "1.0", ""), [&](ResponseWriter& w) { w.Write(long_text); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: <date>\r\n\r\n" +
           long_text},
      {RequestText("GET", "/4"), [](ResponseWriter&) {},
       "HTTP/1.1 200 OK\r\nConnection: close\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n"},
      {RequestText("POST", "/5"), [](ResponseWriter& w) { w.WriteHeader(404); },
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n"},
      {RequestText("GET", "/6"),
       [](ResponseWriter& w) {
         w.WriteHeader(204);
         // A 204 reply has no body, so this text is dropped and no Content-Length is sent.
         w.Write("dropped");
       },
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nDate: <date>\r\n\r\n"},
      {RequestText("GET", "/7"), [](ResponseWriter& w) { w.WriteHeader(299); },
       "HTTP/1.1 299 \r\nConnection: close\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n"},
      // HEAD runs the handler and sends its status and headers, but no body.
      {RequestText("HEAD", "/8"), [](ResponseWriter& w) { w.Write("hello"); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
       "Date: <date>\r\nContent-Length: 5\r\n\r\n"},
      {RequestText("HEAD", "/9"), [&](ResponseWriter& w) { w.Write(page); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
       "Date: <date>\r\n\r\n"},
      {RequestText("HEAD", "/10"),
       [](ResponseWriter& w) { w.Header().Set("Content-Length", "26620"); },
       "HTTP/1.1 200 OK\r\nContent-Length: 26620\r\nConnection: close\r\nDate: <date>\r\n\r\n"},
      // The handler's headers go out as it spelled them; its type and length stand.
      {RequestText("GET", "/11"),
       [](ResponseWriter& w) {
         // The header goes out in the handler's casing, Www-Authenticate, and the handler's own
         // Content-Length is sent as set rather than added again.
         w.Header().Set("Www-Authenticate", "Basic realm=\"x\"");
         w.Header().Set("Content-Type", "text/css; charset=utf-8");
         w.Header().Set("Content-Length", "3");
         w.Write("abc");
       },
       "HTTP/1.1 200 OK\r\nWww-Authenticate: Basic realm=\"x\"\r\n"
       "Content-Type: text/css; charset=utf-8\r\nContent-Length: 3\r\nConnection: close\r\n"
       "Date: <date>\r\n\r\nabc"},
      // An encoded body is not typed.
      {RequestText("GET", "/12"),
       [](ResponseWriter& w) {
         // With a Content-Encoding set, no Content-Type is sniffed from the gzip bytes.
         w.Header().Set("Content-Encoding", "gzip");
         w.Write("\x1F\x8B\x08");
       },
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\nDate: <date>\r\n"
       "Content-Length: 3\r\n\r\n\x1F\x8B\x08"},
  };
  // Each request's path is "/N", and N picks the case whose answer runs, so one server serves
  // every case.
  TestServer server(Plain(
      [&](ResponseWriter& w, http::Request& r) { cases[std::stoul(r.path.substr(1))].answer(w); }));
  // The cases also show that an empty reply gets Content-Length: 0 and no type, and that 299 is
  // sent with an empty reason. HEAD gets GET's headers without the body, and for the page over
  // 2,048 bytes HEAD gets neither a length nor chunked framing.
  for (const Case& c : cases) {
    // A new connection for each case, since each request either says Connection: close or is
    // HTTP/1.0 without keep-alive, and the server ends it after one reply.
    RawClient client(server.port());
    client.Send(c.request);
    EXPECT_EQ(MaskDate(client.ReadToEnd()), c.reply) << c.request;
  }
}

TEST(ServerTest, AHandlerCannotEndTheHeadEarly) {
  TestServer server(Plain([](ResponseWriter& w, http::Request&) {
    // The CR LF inside this value goes out as two spaces, so it cannot start a header line of its
    // own.
    w.Header().Set("X-Note", "a\r\nSet-Cookie: b");
    // A field name holding a space is not sent at all.
    w.Header().Set("Bad Name", "c");
    // The handler's keep-alive gives way to the close the client asked for.
    w.Header().Set("Connection", "keep-alive");
  }));
  RawClient client(server.port());
  client.Send(RequestText("GET", "/"));
  EXPECT_EQ(MaskDate(client.ReadToEnd()),
            "HTTP/1.1 200 OK\r\nX-Note: a  Set-Cookie: b\r\nConnection: close\r\n"
            "Date: <date>\r\nContent-Length: 0\r\n\r\n");
}

TEST(ServerTest, KeepsTheConnectionForFurtherRequests) {
  std::atomic<int> served = 0;
  TestServer server(Plain([&](ResponseWriter& w, http::Request& r) {
    ++served;  // one connection: its requests are served one after another
    w.Write(r.path);
  }));
  RawClient client(server.port());
  // One buffer is kept across reads, because a read may take in bytes of the next pipelined reply.
  boost::beast::flat_buffer buffer;
  auto read_reply = [&] {
    beast_http::response<beast_http::string_body> reply;
    beast_http::read(client.socket(), buffer, reply);
    return reply;
  };

  client.Send(RequestText("GET", "/one", "1.1", ""));
  auto first = read_reply();
  EXPECT_EQ(first.body(), "/one");
  // The connection is kept because this HTTP/1.1 request sent no Connection header.
  EXPECT_TRUE(first.keep_alive());

  // Two requests in one write are answered in order.
  client.Send(RequestText("GET", "/two", "1.1", "") + RequestText("GET", "/three", "1.1", ""));
  EXPECT_EQ(read_reply().body(), "/two");
  EXPECT_EQ(read_reply().body(), "/three");

  // An HTTP/1.0 client that asks to keep the connection is told it is kept.
  client.Send(RequestText("GET", "/four", "1.0", "Connection: keep-alive\r\n"));
  auto fourth = read_reply();
  EXPECT_EQ(fourth.body(), "/four");
  EXPECT_EQ(fourth[beast_http::field::connection], "keep-alive");
  // The kept HTTP/1.0 reply is framed by Content-Length, "/four" being 5 bytes.
  EXPECT_EQ(fourth[beast_http::field::content_length], "5");

  client.Send(RequestText("GET", "/five"));
  EXPECT_EQ(read_reply().body(), "/five");
  // "/five" carried Connection: close, so after its reply the server closes and nothing more
  // arrives.
  EXPECT_EQ(client.ReadToEnd(), "");
  // All five requests were served on the one connection: /one through /five.
  EXPECT_EQ(served, 5);
}

TEST(ServerTest, HandsTheHandlerTheRequestAsSent) {
  std::mutex mutex;
  http::Request seen;
  std::string body;
  // This handler is a coroutine rather than a Plain function, so it can co_await the body.
  TestServer server([&](ResponseWriter& w, http::Request& r) -> boost::asio::awaitable<void> {
    auto read = co_await r.read_body(100);
    std::lock_guard lock(mutex);
    // The whole Request is copied under the mutex, and the test reads seen under the same mutex
    // once the reply has ended.
    seen = r;
    body = read.value_or("failed: " + read.error().text);
  });
  RawClient client(server.port());
  // The method is sent in lower case and the path holds an escaped slash and space. The checks
  // show method and target kept as sent, with only path decoded.
  client.Send(
      "post /a%2Fb/c%20d?x=1&y=%41 HTTP/1.1\r\nHost: t\r\nX-Test: one\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\nhello");
  client.ReadToEnd();

  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.method, "post");
  EXPECT_EQ(seen.target, "/a%2Fb/c%20d?x=1&y=%41");
  EXPECT_EQ(seen.path, "/a/b/c d");
  EXPECT_EQ(seen.raw_path, "/a%2Fb/c%20d");
  EXPECT_EQ(seen.raw_query, "x=1&y=%41");
  // The version is read as major times ten plus minor, so HTTP/1.1 gives 11.
  EXPECT_EQ(seen.version, 11u);
  EXPECT_EQ(seen.headers.Get("X-Test"), "one");
  EXPECT_EQ(body, "hello");
  // remote_addr is the client's own address and port, as the server sees it.
  EXPECT_EQ(seen.remote_addr,
            "127.0.0.1:" + std::to_string(client.socket().local_endpoint().port()));
}

// Echoes the body it reads, at most `limit` bytes, or the reader's error.
Handler EchoBody(std::size_t limit) {
  // read_body yields the body or an error, and the handler writes either one, so a test can see
  // which it got.
  return [limit](ResponseWriter& w, http::Request& r) -> boost::asio::awaitable<void> {
    auto body = co_await r.read_body(limit);
    w.Write(body ? *body : "error: " + body.error().text);
  };
}

TEST(ServerTest, ReadsBodiesSentInChunksOrAfterBeingAskedFor) {
  TestServer server(EchoBody(100));
  RawClient client(server.port());
  // The chunk extension ";ext=1" is ignored, and the two chunks join into "abcdefg".
  client.Send(
      "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n4;ext=1\r\ndefg\r\n0\r\n\r\n");
  boost::beast::flat_buffer buffer;
  beast_http::response<beast_http::string_body> reply;
  beast_http::read(client.socket(), buffer, reply);
  EXPECT_EQ(reply.body(), "abcdefg");

  client.Send(
      "PUT / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"
      "Connection: close\r\n\r\n");
  // With Expect: 100-continue and the handler reading the body, the server sends the interim
  // reply. It is exactly 25 bytes, so Read stops before the final reply and the body is sent only
  // after it.
  EXPECT_EQ(client.Read(25), "HTTP/1.1 100 Continue\r\n\r\n");
  client.Send("data");
  // The final reply ends with the four echoed bytes.
  EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\ndata"));
}

TEST(ServerTest, ABodyLeftUnreadIsDroppedUpToALimitElseTheConnectionCloses) {
  // unread never calls read_body, so the server must get past the body itself before it can read
  // the next request.
  TestServer unread(Plain([](ResponseWriter& w, http::Request& r) { w.Write("served"); }));
  TestServer limited(EchoBody(10));
  const std::string next = RequestText("GET", "/next", "1.1", "");
  // 262,145 bytes is one past 256 KiB (262,144). A large declared length is not waited for, and a
  // 100-continue client whose body nobody reads is not asked for it. In these cases, and when the
  // handler's limit is exceeded, the connection closes after the reply.
  struct Case {
    const TestServer& server;
    std::string request;
    std::string body_sent;
    std::string reply_body;
    bool kept;  // the next request on the connection is served
    const char* why;
  } cases[] = {
      {unread, "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\n", "hello", "served",
       true, "a short body is dropped"},
      {unread, "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
       "5\r\nhello\r\n0\r\n\r\n", "served", true, "so is a short chunked one"},
      {unread, "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 262145\r\n\r\n",
       std::string(262145, 'x'), "served", false, "one over 256 KiB closes"},
      {unread, "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 67108863\r\n\r\n", "",
       "served", false, "a declared length is not read to route the request"},
      {unread,
       "POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", "",
       "served", false, "a client waiting to be asked for its body is not asked"},
      {limited, "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 11\r\n\r\n", "hello world",
       "error: http: request body too large", false, "a body over the handler's limit"},
      {limited, "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
       "b\r\nhello world\r\n0\r\n\r\n", "error: http: request body too large", false,
       "a chunked body over the handler's limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RawClient client(c.server.port());
    // The body and the next request go in one write, so the next request is served only if the
    // server got past the body.
    client.Send(c.request + c.body_sent + next);
    boost::beast::flat_buffer buffer;
    beast_http::response<beast_http::string_body> reply;
    beast_http::read(client.socket(), buffer, reply);
    EXPECT_EQ(reply.body(), c.reply_body);
    // keep_alive reports whether the first reply said the connection stays open.
    EXPECT_EQ(reply.keep_alive(), c.kept);
    boost::system::error_code ec;
    beast_http::response<beast_http::string_body> second;
    // A second reply can be read only if the server served /next; otherwise the read ends in an
    // error because the connection is closed.
    beast_http::read(client.socket(), buffer, second, ec);
    EXPECT_EQ(!ec, c.kept) << ec.message();
  }
}

TEST(ServerTest, TrailerFieldsNeverJoinTheRequestsHeaders) {
  std::string seen;
  TestServer server([&](ResponseWriter& w, http::Request& r) -> boost::asio::awaitable<void> {
    // A view taken before the body is read stays valid and unchanged after it.
    const std::string_view host = r.headers.Get("Host");
    auto body = co_await r.read_body(100);
    seen = body.value_or("failed") + " host=" + std::string(host) +
           " hosts=" + std::to_string(r.headers.Count("Host")) +
           " authorization=" + std::to_string(r.headers.Count("Authorization")) +
           " trailer=" + std::to_string(r.headers.Count("X-Trailer"));
  });
  RawClient client(server.port());
  // After the last chunk the trailer carries Host, Authorization and a 100,000-byte X-Trailer.
  // None of them may reach r.headers, and the long trailer still lets the request succeed.
  client.Send(
      "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n0\r\nHost: elsewhere\r\nAuthorization: Basic eDp5\r\nX-Trailer: " +
      std::string(100'000, 'v') + "\r\n\r\n");
  EXPECT_TRUE(client.ReadToEnd().starts_with("HTTP/1.1 200 OK\r\n"));
  // Host keeps its head value t with a single entry, and both trailer-only names count zero.
  EXPECT_EQ(seen, "abc host=t hosts=1 authorization=0 trailer=0");
}

// A refusal is a status line, a plain-text type, Connection: close and the status text as its
// body, with no Date or Content-Length.
std::string Refusal(std::string_view status) {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
         std::string(status);
}

TEST(ServerTest, RefusesWhatItCannotReadAndGoesOnServing) {
  // Refused: a start line that is not HTTP, a header line with no colon, an HTTP/1.1 request with
  // no Host, a bad escape, a path with no leading slash, two Content-Length lines and an HTTP/2.0
  // head.
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"GARBAGE\r\n\r\n", Refusal("400 Bad Request")},
      {"GET / HTTP/1.1\r\nHost t\r\n\r\n", Refusal("400 Bad Request")},
      {"GET / HTTP/1.1\r\n\r\n", Refusal("400 Bad Request")},
      {"GET /%zz HTTP/1.1\r\nHost: t\r\n\r\n", Refusal("400 Bad Request")},
      {"GET p/5 HTTP/1.1\r\nHost: t\r\n\r\n", Refusal("400 Bad Request")},
      {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       Refusal("400 Bad Request")},
      {"GET / HTTP/2.0\r\nHost: t\r\n\r\n", Refusal("400 Bad Request")},
  };
  TestServer server(Plain([](ResponseWriter& w, http::Request&) { w.Write("served"); }));
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.Send(c.request);
    EXPECT_EQ(client.ReadToEnd(), c.reply) << c.request;
  }
  // A fresh connection after all the refusals is still served.
  RawClient client(server.port());
  client.Send(RequestText("GET", "/"));
  EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\nserved"));
}

TEST(ServerTest, FramesRequestsAsStrictlyAsHttpDemands) {
  Router router;
  router.Handle("/static/pen.css",
                Plain([](ResponseWriter& w, http::Request&) { w.Write("css"); }));
  router.Handle("/next", Plain([](ResponseWriter& w, http::Request&) { w.Write("next"); }));
  // The router itself is the server's handler, so unmatched paths get the router's 404.
  TestServer server(router);
  const std::string post = "POST /static/pen.css HTTP/1.1\r\nHost: t\r\n";
  // "/" plus 70,000 a's plus "/" is 70,002 bytes; with "./" added, cleaning gives that path back
  // in the Location.
  const std::string long_path = "/" + std::string(70000, 'a') + "/";
  // Transfer-Encoding chunked alone is served. gzip, identity, a coding after chunked and codings
  // on two lines get 400 and a closed connection, so the bytes that follow are never read as a
  // request.
  struct Case {
    std::string request;
    std::string status;  // of the first reply
    bool closes;         // no reply follows it
    const char* why;
    std::string header = "";  // a header line the first reply holds
  } cases[] = {
      {post + "Transfer-Encoding: gzip\r\n\r\nGET /nothing HTTP/1.1\r\nHost: t\r\n\r\n", "400",
       true, "a body under another coding is not read as a request"},
      {post + "Transfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "400", true,
       "chunked and then another coding"},
      {post + "Transfer-Encoding: identity\r\n\r\n", "400", true, "identity"},
      {post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400",
       true, "codings on two lines"},
      {"GET /static/pen.css HTTP/1.1\r\nHost: t\r\nHost: t\r\n\r\n", "400", true, "two hosts"},
      {post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "200", false,
       "chunked alone"},
      {"POST /static/pen.css HTTP/1.0\r\nConnection: keep-alive\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "200", true, "HTTP/1.0 cannot frame by a coding: served, then closed"},
      {"GET /static/pen.css HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(1'040'000, 'x') +
           "\r\n\r\n",
       "200", false, "a header line of 1,040,000 bytes"},
      {"GET " + long_path + "./ HTTP/1.1\r\nHost: t\r\n\r\n", "301", false,
       "a path of 70,000 bytes to clean", "Location: " + long_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RawClient client(server.port());
    // Every case is followed by a GET /next that closes, so a kept connection yields exactly one
    // more reply, ending in next.
    client.Send(c.request + "GET /next HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    const std::string replies = client.ReadToEnd();
    EXPECT_TRUE(replies.starts_with("HTTP/1.1 " + c.status + " ")) << replies.substr(0, 100);
    std::size_t count = 0;
    // Counts replies by their status lines; none of the reply bodies here holds "HTTP/1.1 ".
    for (std::size_t at = 0; (at = replies.find("HTTP/1.1 ", at)) != std::string::npos; ++at) {
      ++count;
    }
    EXPECT_EQ(count, c.closes ? 1u : 2u);
    EXPECT_EQ(replies.ends_with("\r\n\r\nnext"), !c.closes);
    // With no header given this looks for "\r\n", which every reply holds, so only the case with a
    // header checks anything here.
    EXPECT_NE(replies.find("\r\n" + c.header + (c.header.empty() ? "" : "\r\n")),
              std::string::npos);
  }
}

TEST(ServerTest, RefusesARequestHeadOverTheLimitWith431) {
  TestServer server(Plain([](ResponseWriter& w, http::Request&) { w.Write("served"); }));
  // A head of `size` bytes made of fields of at most 1000 bytes.
  auto head_of = [](std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
    // Each added field ("X: ", filler and CR LF) is line bytes long, so the head grows until only
    // its final CR LF is missing. A remainder under 5 bytes still adds 5.
    while (head.size() + 2 < size) {
      const std::size_t line = std::min<std::size_t>(1000, size - 2 - head.size());
      head.append("X: ").append(line < 5 ? 0 : line - 5, 'x').append("\r\n");
    }
    return head.append("\r\n");
  };
  const std::string refusal =
      "HTTP/1.1 431 Request Header Fields Too Large\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
      "431 Request Header Fields Too Large";
  {
    RawClient client(server.port());
    // The 44-byte start grows by 1,048 fields of 1,000 bytes and one of 530, so the head is
    // exactly 1,048,576 bytes, and it is still served.
    client.Send(head_of(1 << 20));
    EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\nserved"));
  }
  RawClient client(server.port());
  // A head 4,196 bytes over 1 MiB is refused with 431 and the connection closes.
  client.Send(head_of((1 << 20) + 4096 + 100));
  EXPECT_EQ(client.ReadToEnd(), refusal);
}

TEST(ServerTest, HeaderValuesOfAnyLengthWithinTheHeadLimitGoBothWays) {
  TestServer server(Plain([](ResponseWriter& w, http::Request& r) {
    // The same 1,040,000-byte value is echoed into the reply head, so both the request head and
    // the reply head carry it.
    w.Header().Set("X-Echo", r.headers.Get("X-Long"));
    w.Write("served");
  }));
  const std::string value(1'040'000, 'v');
  RawClient client(server.port());
  client.Send(RequestText("GET", "/", "1.1", "X-Long: " + value + "\r\nConnection: close\r\n"));
  const std::string reply = client.ReadToEnd();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\nX-Echo: " + value + "\r\n"))
      << reply.substr(0, 100);
  EXPECT_TRUE(reply.ends_with("\r\n\r\nserved"));
}

// A failure that supplies its own trace through TracedError; the test expects that trace in the
// log in place of one taken where the failure was caught.
struct TracedFailure : std::runtime_error, TracedError {
  TracedFailure() : std::runtime_error("unable to open database file") {}
  std::string trace() const override { return "frame one\nframe two\n"; }
};

TEST(ServerTest, AFailingHandlerLosesItsConnectionAndIsLogged) {
  TestServer server(Plain([](ResponseWriter& w, http::Request& r) {
    // WriteHeader refuses 42 and fails, and the log names the code.
    if (r.path == "/status") w.WriteHeader(42);
    w.Write("begun");
    // The body has already been written, yet the client must receive nothing.
    if (r.path == "/plain") throw std::runtime_error("boom");
    if (r.path == "/traced") throw TracedFailure();
    w.Write(" and served");
  }));
  // Captures stderr, where the server writes its failure entries.
  testing::internal::CaptureStderr();
  std::vector<std::string> remotes;
  for (std::string_view path : {"/plain", "/traced", "/status"}) {
    RawClient client(server.port());
    // The client's local port is the remote address the server logs for this connection.
    remotes.push_back("127.0.0.1:" + std::to_string(client.socket().local_endpoint().port()));
    client.Send(RequestText("GET", path, "1.1", ""));
    // These requests ask to keep the connection, so an empty read shows the server closed it with
    // no reply, even though "begun" had been written.
    EXPECT_EQ(client.ReadToEnd(), "") << path;
  }
  RawClient client(server.port());
  client.Send(RequestText("GET", "/"));
  EXPECT_TRUE(client.ReadToEnd().ends_with("\r\n\r\nbegun and served"));
  const std::string log = testing::internal::GetCapturedStderr();

  const std::string plain = "http: panic serving " + remotes[0] + ": boom\n";
  ASSERT_NE(log.find(plain), std::string::npos) << log;
  // Without a trace of its own, the failure gets one taken where it was caught.
  EXPECT_NE(log.find("#", log.find(plain) + plain.size()), std::string::npos) << log;
  // The traced failure logs its what() text followed by its own frames.
  EXPECT_NE(log.find(" http: panic serving " + remotes[1] +
                     ": unable to open database file\nframe one\nframe two\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("http: panic serving " + remotes[2] + ": invalid WriteHeader code 42\n"),
            std::string::npos)
      << log;
  size_t entries = 0;
  for (size_t at = log.find("http: panic serving "); at != std::string::npos;
       at = log.find("http: panic serving ", at + 1)) {
    ++entries;
  }
  // Exactly three entries, one per failed request; the last request was served normally and logs
  // none.
  EXPECT_EQ(entries, 3u) << log;
}

}  // namespace
}  // namespace platform::http
