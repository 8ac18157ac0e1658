#include "platform/http/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/stacktrace.hpp>

#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "platform/http/endpoint_text.h"
#include "platform/http/framing.h"
#include "platform/http/request_reader.h"
#include "platform/http/request_target.h"
#include "platform/traced_error.h"
#include "platform/log.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// The read buffer can hold a whole head and the start of what follows it.
constexpr std::size_t kReadBufferLimit = kRequestHeadLimit + 65536;
// A read buffer that one large request made bigger than this is given back before the next request.
constexpr std::size_t kIdleReadBuffer = 16 * 1024;
// After a refusal, at most this much of the rest of the request is read and dropped.
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr std::size_t kTraceLimit = 65536;

// Reads one request and its body into `request`. A client that announced its body with
// "Expect: 100-continue" is told to send it.
asio::awaitable<ErrorCode> ReadRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                       RequestReader& reader, const Request& request) {
  auto [ec, n] = co_await beast_http::async_read_header(socket, buffer, reader, kAsTuple);
  if (ec || reader.is_done()) co_return ec;
  if (request.version >= 11 &&
      beast::iequals(request.headers[beast_http::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    std::tie(ec, n) = co_await asio::async_write(socket, asio::buffer(kContinue), kAsTuple);
    if (ec) co_return ec;
  }
  std::tie(ec, n) = co_await beast_http::async_read(socket, buffer, reader, kAsTuple);
  co_return ec;
}

// The status that refuses a request that could not be read, or none when the connection just ends
// (the client closed it, or the network failed).
std::optional<int> RefusalStatus(ErrorCode ec) {
  if (ec == beast_http::error::header_limit) return 431;
  if (ec == beast_http::error::body_limit) return 413;
  if (ec == beast_http::error::end_of_stream || ec == beast_http::error::partial_message) {
    return std::nullopt;
  }
  if (ec.category() == make_error_code(beast_http::error::bad_method).category()) return 400;
  return std::nullopt;
}

// Whether a request read whole can be served: its target has a path, and an HTTP/1.1 request names
// its host. Fills the request's path fields.
bool Acceptable(Request& r) {
  if (r.version >= 11 && r.headers.find(beast_http::field::host) == r.headers.end()) return false;
  return ParseRequestTarget(r.method, r);
}

// Sends the refusal, then reads and drops what the client still sends until it closes (up to
// kDrainLimit bytes): closing with unread bytes would answer them with a reset, which can destroy
// the reply before the client reads it.
asio::awaitable<void> Refuse(tcp::socket& socket, int status) {
  const std::string reply = RefusalReply(status);
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(reply), kAsTuple);
  if (ec) co_return;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 4096> sink;
  for (std::size_t drained = 0; drained < kDrainLimit; drained += n) {
    std::tie(ec, n) = co_await socket.async_read_some(asio::buffer(sink), kAsTuple);
    if (ec) co_return;
  }
}

void LogPanic(std::string_view remote, std::string_view what, std::string trace) {
  if (trace.size() > kTraceLimit) trace.resize(kTraceLimit);
  std::string entry = "http: panic serving ";
  entry.append(remote).append(": ").append(what).append("\n").append(trace);
  Log(entry);
}

std::string TraceHere() { return boost::stacktrace::to_string(boost::stacktrace::stacktrace()); }

// Runs the handler. When it fails, logs the failure with the trace it carries (or one taken here)
// and returns false.
bool RunHandler(const Handler& handler, ResponseWriter& w, Request& r, std::string_view remote) {
  try {
    handler(w, r);
    return true;
  } catch (const std::exception& e) {
    const auto* traced = dynamic_cast<const TracedError*>(&e);
    LogPanic(remote, e.what(), traced != nullptr ? traced->trace() : TraceHere());
  } catch (...) {
    LogPanic(remote, "unknown failure", TraceHere());
  }
  return false;
}

}  // namespace

asio::awaitable<void> ServeConnection(tcp::socket socket, const Handler& handler) {
  ErrorCode ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) co_return;  // the client has gone already
  const std::string remote = EndpointText(peer);
  beast::flat_buffer buffer(kReadBufferLimit);
  std::string head;  // the reply head; its storage serves every request of the connection

  for (;;) {
    Request request;
    RequestReader reader(request);
    ec = co_await ReadRequest(socket, buffer, reader, request);
    if (ec) {
      if (const std::optional<int> refusal = RefusalStatus(ec)) co_await Refuse(socket, *refusal);
      co_return;
    }
    if (!Acceptable(request)) {
      co_await Refuse(socket, 400);
      co_return;
    }
    request.remote_addr = remote;
    const ReplyContext context{.head_method = reader.head_method(),
                               .version = request.version,
                               .keep_alive = reader.keep_alive()};

    ResponseWriter writer;
    // A failed handler's reply is dropped: the connection closes without a word.
    if (!RunHandler(handler, writer, request, remote)) co_return;

    const FramedReply reply = FrameReply(writer, context, head);
    const std::array<asio::const_buffer, 3> buffers{
        asio::buffer(head), asio::buffer(reply.body),
        reply.chunked ? asio::buffer(kLastChunk) : asio::const_buffer()};
    std::size_t n = 0;
    std::tie(ec, n) = co_await asio::async_write(socket, buffers, kAsTuple);
    if (ec) co_return;
    if (reply.close) {
      socket.shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
    if (buffer.size() == 0 && buffer.capacity() > kIdleReadBuffer) buffer.shrink_to_fit();
  }
}

}  // namespace platform::http
