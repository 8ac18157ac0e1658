#include "platform/http/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/stacktrace.hpp>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "platform/ascii.h"
#include "platform/endpoint_text.h"
#include "platform/exception_text.h"
#include "platform/http/framing.h"
#include "platform/http/request_reader.h"
#include "platform/http/request_target.h"
#include "platform/linger.h"
#include "platform/log.h"
#include "platform/stack_trace.h"
#include "platform/traced_error.h"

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
// A body the handler left unread is read and dropped after the reply up to this size, so the
// connection can take the next request; a longer one closes the connection.
constexpr std::uint64_t kDropLimit = 256 * 1024;
// Before closing on a client that may still be sending, at most this much is read and dropped,
// for at most this long.
constexpr std::size_t kLingerLimit = 1 << 20;
constexpr std::chrono::seconds kLingerTime(1);
constexpr std::size_t kTraceLimit = 65536;

// One request of a connection, with what its body reader needs.
struct Exchange {
  tcp::socket& socket;
  beast::flat_buffer& buffer;
  RequestReader& reader;
  bool awaits_continue = false;  // the client sends the body once told "100 Continue"
  bool body_asked = false;       // the handler asked for the body
  bool broken = false;           // reading the body failed: the stream's place is lost
};

// The request's body for its handler (see BodyReader).
asio::awaitable<std::expected<std::string, Error>> ReadBody(Exchange& x, std::size_t limit) {
  if (x.body_asked || x.reader.is_done()) co_return std::string();
  x.body_asked = true;
  if (const auto declared = x.reader.content_length(); declared && *declared > limit) {
    x.broken = true;
    co_return std::unexpected(Error{std::string(kBodyTooLarge)});
  }
  if (x.awaits_continue) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(x.socket, asio::buffer(kContinue), kAsTuple);
    x.awaits_continue = false;
    if (ec) {
      x.broken = true;
      co_return std::unexpected(Error{ec.message()});
    }
  }
  std::string body;
  x.reader.CollectBody(body, limit);
  const ErrorCode ec = co_await x.reader.ReadBody(x.socket, x.buffer);
  if (!ec) co_return body;
  x.broken = true;
  if (ec == beast_http::error::body_limit) {
    co_return std::unexpected(Error{std::string(kBodyTooLarge)});
  }
  co_return std::unexpected(Error{ec.message()});
}

// Whether the connection can take another request after this one's reply as far as its body goes:
// there is none left, or what is left can be dropped. An HTTP/1.0 request cannot be framed by a
// transfer coding, so one that names one is served and then the connection closes.
bool BodyAllowsKeepAlive(const Exchange& x, const Request& r) {
  if (x.broken) return false;
  if (r.version < 11 && r.headers.Has("Transfer-Encoding")) return false;
  if (x.reader.is_done()) return true;
  // A client waiting for "100 Continue" may never send the body; closing is the clear answer.
  if (x.awaits_continue) return false;
  const auto remaining = x.reader.content_length_remaining();
  return !remaining || *remaining <= kDropLimit;
}

// Reads and drops what is left of the body, up to kDropLimit; false when that fails or more is
// left.
asio::awaitable<bool> DropBody(Exchange& x) {
  x.reader.DropBody(kDropLimit);
  const ErrorCode ec = co_await x.reader.ReadBody(x.socket, x.buffer);
  co_return !ec;
}

// Whether the client of socket `fd` has closed its side or reset the connection: a peek finds the
// end of the stream, or an error, where a live client's socket would have nothing or its next bytes.
bool PeerClosed(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// The status that refuses a request that could not be read, or none when the connection just ends
// (the client closed it, or the network failed).
std::optional<int> RefusalStatus(ErrorCode ec) {
  if (ec == beast_http::error::header_limit) return 431;
  if (ec == beast_http::error::end_of_stream || ec == beast_http::error::partial_message) {
    return std::nullopt;
  }
  if (ec.category() == make_error_code(beast_http::error::bad_method).category()) return 400;
  return std::nullopt;
}

// Whether a request whose head was read can be served: its target has a path, it names its host
// once (an HTTP/1.1 request must name one), and it frames a body by its length or by the chunked
// coding alone. Fills the request's path fields.
bool Acceptable(Request& r) {
  const std::size_t hosts = r.headers.Count("Host");
  if (hosts > 1 || (hosts == 0 && r.version >= 11)) return false;
  // The parser reads a body under any other coding as no body at all, so its bytes would be served
  // as the next request.
  if (const auto coding = r.headers.Find("Transfer-Encoding")) {
    if (!AsciiEqualFold(*coding, "chunked") || r.headers.Count("Transfer-Encoding") > 1) {
      return false;
    }
  }
  return ParseRequestTarget(r.method, r);
}

// Sends the refusal and closes.
asio::awaitable<void> Refuse(tcp::socket& socket, int status) {
  const std::string reply = RefusalReply(status);
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(reply), kAsTuple);
  if (!ec) co_await Linger(socket, kLingerLimit, kLingerTime);
}

void LogPanic(std::string_view remote, std::string_view what, std::string trace) {
  if (trace.size() > kTraceLimit) trace.resize(kTraceLimit);
  std::string entry = "http: panic serving ";
  entry.append(remote).append(": ").append(what).append("\n").append(trace);
  Log(entry);
}

// The trace a failure carries, or one taken here.
std::string TraceOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TracedError& traced) {
    return traced.trace();
  } catch (...) {
    return TraceText(boost::stacktrace::stacktrace());
  }
}

// Runs the handler. When it fails, logs the failure with its trace and gives back false.
asio::awaitable<bool> RunHandler(const Handler& handler, ResponseWriter& w, Request& r,
                                 std::string_view remote) {
  try {
    co_await handler(w, r);
    co_return true;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    LogPanic(remote, ExceptionText(failure), TraceOf(failure));
  }
  co_return false;
}

}  // namespace

asio::awaitable<void> ServeConnection(tcp::socket socket, tcp::endpoint peer,
                                      const Handler& handler) {
  const std::string remote = EndpointText(peer);
  beast::flat_buffer buffer(kReadBufferLimit);
  std::string head;  // the reply head; its storage serves every request of the connection

  for (;;) {
    // Between requests the connection waits with nothing but this frame and the read: the
    // reader's frames exist only while a request comes in. Ending here, by the client's close or
    // a network failure, ends the connection without a word, as it would in the reader.
    if (buffer.size() == 0) {
      auto [ec, n] = co_await socket.async_read_some(
          buffer.prepare(beast::read_size(buffer, kReadSize)), kAsTuple);
      buffer.commit(n);
      if (ec) co_return;
    }
    Request request;
    RequestReader reader(request);
    if (const ErrorCode ec = co_await reader.ReadHead(socket, buffer)) {
      if (const std::optional<int> refusal = RefusalStatus(ec)) co_await Refuse(socket, *refusal);
      co_return;
    }
    if (!Acceptable(request)) {
      co_await Refuse(socket, 400);
      co_return;
    }
    request.remote_addr = remote;
    request.client_gone = [fd = socket.native_handle()] { return PeerClosed(fd); };
    Exchange exchange{.socket = socket, .buffer = buffer, .reader = reader};
    exchange.awaits_continue =
        !reader.is_done() && request.version >= 11 &&
        AsciiEqualFold(request.headers.Get("Expect"), "100-continue");
    request.read_body = [&exchange](std::size_t limit) { return ReadBody(exchange, limit); };

    ResponseWriter writer;
    const bool handled = co_await RunHandler(handler, writer, request, remote);
    // A failed handler's reply is dropped: the connection closes at once, without a word.
    if (!handled) co_return;

    const ReplyContext context{
        .head_method = reader.head_method(),
        .version = request.version,
        .keep_alive = reader.keep_alive() && BodyAllowsKeepAlive(exchange, request)};
    const FramedReply reply = FrameReply(writer, context, head);
    const std::array<asio::const_buffer, 3> buffers{
        asio::buffer(head), asio::buffer(reply.body),
        reply.chunked ? asio::buffer(kLastChunk) : asio::const_buffer()};
    auto [ec, n] = co_await asio::async_write(socket, buffers, kAsTuple);
    if (ec) co_return;
    bool open = !reply.close;
    if (open && !reader.is_done()) open = co_await DropBody(exchange);
    // Every reply after which the connection closes ends with the lingering close.
    if (!open) {
      co_await Linger(socket, kLingerLimit, kLingerTime);
      co_return;
    }
    if (buffer.size() == 0 && buffer.capacity() > kIdleReadBuffer) buffer.shrink_to_fit();
  }
}

}  // namespace platform::http
