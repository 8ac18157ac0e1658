#include "platform/gemini/connection.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/endpoint_text.h"
#include "platform/exception_text.h"
#include "platform/gemini/client_certificate.h"
#include "platform/gemini/json_log.h"
#include "platform/gemini/request_line.h"
#include "platform/gemini/tls_stream.h"
#include "platform/linger.h"

namespace platform::gemini {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kHandshakeLimit = 10s;
constexpr auto kReadLimit = 5s;
constexpr auto kWriteLimit = 10s;
constexpr auto kRequestDeadline = 30s;
// What is read and dropped, at most, after an answer (see Close).
constexpr auto kLingerLimit = 1s;
constexpr size_t kLingerBytes = 64 * 1024;

// A connection's TLS stream and its time limit. When the limit passes, the timer cancels whatever is
// pending on the stream; the timer and the stream share the connection's strand.
struct Connection {
  Connection(tcp::socket socket, SSL_CTX* tls, const asio::any_io_executor& strand)
      : stream(std::move(socket), tls), timer(strand) {}

  TlsStream stream;
  asio::steady_timer timer;
  bool timed_out = false;  // the limit cancelled the operation in progress
  std::string refusal;     // set when the client's server name was refused
};

void SetLimit(const std::shared_ptr<Connection>& c, steady_clock::duration limit) {
  c->timed_out = false;
  c->stream.Resume();
  c->timer.expires_after(limit);
  c->timer.async_wait([weak = std::weak_ptr(c)](boost::system::error_code error) {
    auto c = weak.lock();
    // Ignore a wait that was cancelled, or that fired just before the limit was set anew.
    if (error || !c || c->timer.expiry() > steady_clock::now()) return;
    c->timed_out = true;
    c->stream.Cancel();
  });
}

std::string ErrorText(const Connection& c, const boost::system::error_code& error) {
  return c.timed_out ? "i/o timeout" : error.message();
}

// The text without Unicode white space at either end.
std::string_view TrimSpace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = 0;
  int32_t end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(start, end - start);
}

struct Sent {
  int64_t header = 0;
  int64_t body = 0;
  bool complete = false;
};

// Writes what the writer holds; the counts are the bytes the connection accepted.
asio::awaitable<Sent> Send(Connection& c, const ResponseWriter& w) {
  auto [error, n] = co_await c.stream.Write(w.output());
  size_t header = std::min(n, w.header_size());
  co_return Sent{static_cast<int64_t>(header), static_cast<int64_t>(n - header), !error};
}

// Sends close_notify after a complete answer, without waiting for the client's, then closes lingering
// (platform::Linger): whatever the client sent after its request line (its close_notify, a
// KeyUpdate, the rest of an overlong line) would otherwise make the close a reset, which can destroy
// the answer before the client has read it.
asio::awaitable<void> Close(const std::shared_ptr<Connection>& c, bool answered) {
  if (answered) {
    const boost::system::error_code error = co_await c->stream.Shutdown();
    // The answer is out: the lingering keeps its own bounds, which the write limit must not cut.
    c->timer.cancel();
    if (!error) co_await Linger(c->stream.socket(), kLingerBytes, kLingerLimit);
  }
  boost::system::error_code ignored;
  c->stream.socket().close(ignored);
}

asio::awaitable<void> AnswerAndClose(const std::shared_ptr<Connection>& c, ResponseWriter& w) {
  Sent sent = co_await Send(*c, w);
  co_await Close(c, sent.complete);
}

// The server's own "59" answer to a request line it could not take.
struct BadLine {
  std::string_view msg;      // logged with the bytes read before the answer; empty: nothing logged
  std::string_view bytes;    // what was read; points into the line buffer
  std::string meta;          // the answer's meta
  std::optional<std::string> reason;  // logged as "gemini: failed to parse request" after the answer
};

// Logs, answers and closes in one order for every bad line.
asio::awaitable<void> AnswerBadLine(const std::shared_ptr<Connection>& c, const BadLine& bad) {
  if (!bad.msg.empty()) LogInfo(bad.msg, {{"request", bad.bytes}});
  ResponseWriter w;
  w.SetHeader("59", bad.meta);
  SetLimit(c, kWriteLimit);
  Sent sent = co_await Send(*c, w);
  if (bad.reason) LogInfo("gemini: failed to parse request", {{"reason", *bad.reason}});
  co_await Close(c, sent.complete);
}

// The bad line of a request line that could not be read.
BadLine ReadFailure(const Connection& c, const LineRead& line) {
  if (line.outcome == LineRead::kFailed) {
    std::string reason = ErrorText(c, line.error);
    return {.meta = "error reading request: " + reason, .reason = std::move(reason)};
  }
  BadLine bad{.msg = "gemini: request too long or malformed",
              .bytes = line.bytes,
              .meta = "request too long or malformed"};
  if (line.outcome == LineRead::kEnded) bad.reason = line.error.message();
  return bad;
}

// Runs the handler; gives back the text of its failure, if it failed.
std::optional<std::string> RunHandler(const DomainHandler& domain, ResponseWriter& w, const Request& r) {
  try {
    domain.handler(w, r);
    return std::nullopt;
  } catch (...) {
    return ExceptionText(std::current_exception());
  }
}

asio::awaitable<void> ServeRequest(std::shared_ptr<Connection> c, const DomainHandler& domain,
                                   Request& request, steady_clock::time_point start) {
  std::string url = request.url.String();
  LogInfo("gemini: received request", {{"request", url}});
  SetLimit(c, kWriteLimit);
  request.deadline = std::chrono::system_clock::now() + kRequestDeadline;
  ResponseWriter w;
  if (!request.certificate_error.empty()) {
    w.SetHeader("62", request.certificate_error);
    co_await AnswerAndClose(c, w);
    co_return;
  }

  std::optional<std::string> failure = RunHandler(domain, w, request);
  auto elapsed = steady_clock::now() - start;
  if (failure) {
    LogError("gemini: server error", {{"url", url}, {"recover", *failure}});
    // When the handler had written a header, this fails and what it wrote goes out as it stands.
    w.SetHeader("42", "internal error");
    co_await AnswerAndClose(c, w);
    co_return;
  }
  if (w.status().empty()) {
    LogError("gemini: handler resulted in empty response",
             {{"url", url}, {"handlerType", domain.handler_type}});
    w.SetHeader("42", "empty response");
  }
  Sent sent = co_await Send(*c, w);
  namespace chrono = std::chrono;
  LogInfo("gemini: response",
          {{"url", url},
           {"path", request.url.path},
           {"code", w.status()},
           {"handlerType", domain.handler_type},
           {"ms", static_cast<int64_t>(chrono::duration_cast<chrono::milliseconds>(elapsed).count())},
           {"us", static_cast<int64_t>(chrono::duration_cast<chrono::microseconds>(elapsed).count())},
           {"lenBody", sent.body},
           {"lenHeader", sent.header},
           {"len", sent.header + sent.body}});
  co_await Close(c, sent.complete);
}

}  // namespace

asio::awaitable<void> ServeConnection(tcp::socket socket, tcp::endpoint peer, const DomainHandler& domain) {
  const asio::any_io_executor strand = co_await asio::this_coro::executor;
  auto c = std::make_shared<Connection>(std::move(socket), domain.tls->ssl.get(), strand);
  ReportRefusedServerName(c->stream.native_handle(), &c->refusal);

  SetLimit(c, kHandshakeLimit);
  const boost::system::error_code handshake_error = co_await c->stream.Handshake();
  if (handshake_error) {
    std::string reason = !c->refusal.empty() ? c->refusal : ErrorText(*c, handshake_error);
    LogInfo("gemini: failed TLS handshake", {{"remote", EndpointText(peer)}, {"reason", reason}});
    co_return;
  }

  Request request;
  if (const X509* certificate = SSL_get0_peer_certificate(c->stream.native_handle())) {
    request.client_certificate = certificate;
    request.certificate_error = CheckCertificatePeriod(certificate);
  }

  steady_clock::time_point start = steady_clock::now();
  SetLimit(c, kReadLimit);
  std::array<char, kMaxRequestLine> buffer;
  LineRead line = co_await ReadRequestLine(c->stream, buffer);
  if (line.outcome != LineRead::kLine) {
    const BadLine bad = ReadFailure(*c, line);
    co_await AnswerBadLine(c, bad);
    co_return;
  }

  auto url = ParseUrl(TrimSpace(line.bytes));
  if (!url) {
    BadLine bad{.msg = "gemini: malformed request",
                .bytes = line.bytes,
                .meta = "request malformed",
                .reason = std::move(url.error().text)};
    co_await AnswerBadLine(c, bad);
    co_return;
  }
  request.url = std::move(*url);
  co_await ServeRequest(std::move(c), domain, request, start);
}

}  // namespace platform::gemini
