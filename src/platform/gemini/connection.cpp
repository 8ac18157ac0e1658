#include "platform/gemini/connection.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/gemini/client_certificate.h"
#include "platform/gemini/json_log.h"
#include "platform/gemini/request_line.h"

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

constexpr auto kUseAwaitable = asio::as_tuple(asio::use_awaitable);

// A connection's TLS stream and its time limit. When the limit passes, the timer cancels whatever is
// pending on the socket; the timer and the stream share the connection's strand.
struct Connection {
  Connection(tcp::socket socket, asio::ssl::context& tls, const asio::any_io_executor& strand)
      : stream(std::move(socket), tls), timer(strand) {}

  asio::ssl::stream<tcp::socket> stream;
  asio::steady_timer timer;
  bool timed_out = false;  // the limit cancelled the operation in progress
  std::string refusal;     // set when the client's server name was refused
};

void SetLimit(const std::shared_ptr<Connection>& c, steady_clock::duration limit) {
  c->timed_out = false;
  c->timer.expires_after(limit);
  c->timer.async_wait([weak = std::weak_ptr(c)](boost::system::error_code error) {
    auto c = weak.lock();
    // Ignore a wait that was cancelled, or that fired just before the limit was set anew.
    if (error || !c || c->timer.expiry() > steady_clock::now()) return;
    c->timed_out = true;
    c->stream.lowest_layer().cancel(error);
  });
}

std::string ErrorText(const Connection& c, const boost::system::error_code& error) {
  return c.timed_out ? "i/o timeout" : error.message();
}

// "address:port", IPv6 addresses in brackets, IPv4 clients of a dual-stack socket as IPv4.
std::string RemoteText(const tcp::socket& socket) {
  boost::system::error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return "";
  asio::ip::address address = remote.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string host = address.to_string();
  if (address.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(remote.port());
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
  auto [error, n] = co_await asio::async_write(c.stream, asio::buffer(w.output()), kUseAwaitable);
  size_t header = std::min(n, w.header_size());
  co_return Sent{static_cast<int64_t>(header), static_cast<int64_t>(n - header), !error};
}

// Sends close_notify after a complete answer, then closes without waiting for the peer's: with the
// receiving side shut, the shutdown's read of the peer's close_notify ends at once.
asio::awaitable<void> Close(Connection& c, bool answered) {
  boost::system::error_code ignored;
  if (answered) {
    c.stream.lowest_layer().shutdown(tcp::socket::shutdown_receive, ignored);
    co_await c.stream.async_shutdown(kUseAwaitable);
  }
  c.stream.lowest_layer().close(ignored);
}

asio::awaitable<void> AnswerAndClose(const std::shared_ptr<Connection>& c, ResponseWriter& w) {
  Sent sent = co_await Send(*c, w);
  co_await Close(*c, sent.complete);
}

// The "59" answers to a request line that could not be read.
asio::awaitable<void> AnswerReadFailure(const std::shared_ptr<Connection>& c, const LineRead& line) {
  std::string reason = line.outcome == LineRead::kFailed ? ErrorText(*c, line.error) : line.error.message();
  ResponseWriter w;
  SetLimit(c, kWriteLimit);
  if (line.outcome == LineRead::kFailed) {
    w.SetHeader("59", "error reading request: " + reason);
    Sent sent = co_await Send(*c, w);
    LogInfo("gemini: failed to parse request", {{"reason", reason}});
    co_await Close(*c, sent.complete);
    co_return;
  }
  LogInfo("gemini: request too long or malformed", {{"request", line.bytes}});
  w.SetHeader("59", "request too long or malformed");
  Sent sent = co_await Send(*c, w);
  if (line.outcome == LineRead::kEnded) {
    LogInfo("gemini: failed to parse request", {{"reason", reason}});
  }
  co_await Close(*c, sent.complete);
}

// Runs the handler; gives back the text of its failure, if it failed.
std::optional<std::string> RunHandler(const DomainHandler& domain, ResponseWriter& w, const Request& r) {
  try {
    domain.handler(w, r);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown failure");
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
  co_await Close(*c, sent.complete);
}

}  // namespace

asio::awaitable<void> ServeConnection(tcp::socket socket, const DomainHandler& domain) {
  std::string remote = RemoteText(socket);
  const asio::any_io_executor strand = co_await asio::this_coro::executor;
  auto c = std::make_shared<Connection>(std::move(socket), domain.tls->ssl, strand);
  ReportRefusedServerName(c->stream.native_handle(), &c->refusal);

  SetLimit(c, kHandshakeLimit);
  auto [handshake_error] = co_await c->stream.async_handshake(asio::ssl::stream_base::server, kUseAwaitable);
  if (handshake_error) {
    std::string reason = !c->refusal.empty() ? c->refusal : ErrorText(*c, handshake_error);
    LogInfo("gemini: failed TLS handshake", {{"remote", remote}, {"reason", reason}});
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
    co_await AnswerReadFailure(c, line);
    co_return;
  }

  auto url = ParseUrl(TrimSpace(line.bytes));
  if (!url) {
    LogInfo("gemini: malformed request", {{"request", line.bytes}});
    ResponseWriter w;
    w.SetHeader("59", "request malformed");
    SetLimit(c, kWriteLimit);
    Sent sent = co_await Send(*c, w);
    LogInfo("gemini: failed to parse request", {{"reason", url.error().text}});
    co_await Close(*c, sent.complete);
    co_return;
  }
  request.url = std::move(*url);
  co_await ServeRequest(std::move(c), domain, request, start);
}

}  // namespace platform::gemini
