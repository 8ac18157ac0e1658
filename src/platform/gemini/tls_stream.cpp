#include "platform/gemini/tls_stream.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <new>

namespace platform::gemini {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// One OpenSSL call may hand OpenSSL this many bytes from the socket, at most: more than an honest
// request line or a usual handshake flight (a larger flight, a long client chain, takes a few turns).
// Records that OpenSSL takes and drops without returning (a TLS 1.2 renegotiation refused with a
// warning, a TLS 1.3 KeyUpdate) would otherwise keep one call, and the loop under it, busy for as
// long as a client sends them; the smaller the share, the sooner the loop's other connections run.
constexpr size_t kReadBudget = 4 * 1024;

// A BIO over the socket's descriptor: like OpenSSL's socket BIO, but its sends never raise SIGPIPE,
// and its reads stop with "retry" once the call's read budget is spent.

TlsStream::Source& SourceOf(BIO* bio) { return *static_cast<TlsStream::Source*>(BIO_get_data(bio)); }

bool IsRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(SourceOf(bio).descriptor, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int size) {
  TlsStream::Source& source = SourceOf(bio);
  BIO_clear_retry_flags(bio);
  if (source.budget == 0) {
    source.spent = true;
    BIO_set_retry_read(bio);
    return -1;
  }
  const size_t wanted = std::min(static_cast<size_t>(size), source.budget);
  const ssize_t n = ::recv(source.descriptor, data, wanted, 0);
  if (n > 0) source.budget -= static_cast<size_t>(n);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_read(bio);
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

long SocketControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "gemini socket");
    BIO_meth_set_write(m, SocketWrite);
    BIO_meth_set_read(m, SocketRead);
    BIO_meth_set_ctrl(m, SocketControl);
    return m;
  }();
  return method;
}

// The error of a failed OpenSSL call, in Asio's terms (see the class comment).
error_code ErrorOf(int ssl_error) {
  const int system_error = errno;
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (ssl_error == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
  if (ssl_error == SSL_ERROR_SYSCALL && code == 0) {
    if (system_error == 0) return asio::ssl::error::stream_truncated;
    return error_code(system_error, boost::system::system_category());
  }
  if (ERR_SYSTEM_ERROR(code)) return error_code(ERR_GET_REASON(code), boost::system::system_category());
  if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return asio::ssl::error::stream_truncated;
  return error_code(static_cast<int>(code), asio::error::get_ssl_category());
}

// What follows an OpenSSL call: a wait for the socket and the call again, or the end with an error
// (none when the call succeeded).
struct Next {
  error_code error;
  bool again = false;
  asio::socket_base::wait_type wait = asio::socket_base::wait_read;
};

Next After(SSL* ssl, int result, bool cancelled) {
  if (result > 0) return {};
  const int ssl_error = SSL_get_error(ssl, result);
  if (ssl_error != SSL_ERROR_WANT_READ && ssl_error != SSL_ERROR_WANT_WRITE) return {ErrorOf(ssl_error)};
  if (cancelled) return {asio::error::operation_aborted};
  const auto wait = ssl_error == SSL_ERROR_WANT_READ ? asio::socket_base::wait_read : asio::socket_base::wait_write;
  return {{}, true, wait};
}

}  // namespace

TlsStream::TlsStream(asio::ip::tcp::socket socket, SSL_CTX* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context)) {
  BIO* bio = ssl_ ? BIO_new(SocketMethod()) : nullptr;
  if (bio == nullptr) {
    ERR_clear_error();
    throw std::bad_alloc();
  }
  source_.descriptor = socket_.native_handle();
  BIO_set_data(bio, &source_);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_.get(), bio, bio);
  SSL_set_accept_state(ssl_.get());
  error_code ignored;
  socket_.non_blocking(true, ignored);
}

asio::awaitable<error_code> TlsStream::Handshake() {
  for (;;) {
    Begin();
    const Next next = After(ssl_.get(), SSL_do_handshake(ssl_.get()), cancelled_);
    if (!next.again) co_return next.error;
    const error_code error = co_await Await(next.wait);
    if (error) co_return error;
  }
}

asio::awaitable<TlsStream::Result> TlsStream::ReadSome(std::span<char> buffer) {
  for (;;) {
    Begin();
    size_t n = 0;
    const Next next = After(ssl_.get(), SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &n), cancelled_);
    if (!next.again) co_return Result{next.error, n};
    const error_code error = co_await Await(next.wait);
    if (error) co_return Result{error, 0};
  }
}

asio::awaitable<TlsStream::Result> TlsStream::Write(std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    Begin();
    size_t n = 0;
    const Next next =
        After(ssl_.get(), SSL_write_ex(ssl_.get(), bytes.data() + written, bytes.size() - written, &n), cancelled_);
    written += n;
    if (next.error) co_return Result{next.error, written};
    if (!next.again) continue;
    const error_code error = co_await Await(next.wait);
    if (error) co_return Result{error, written};
  }
  co_return Result{{}, written};
}

asio::awaitable<error_code> TlsStream::Shutdown() {
  for (;;) {
    Begin();
    // 0: close_notify went out and the peer's has not come, which is not waited for.
    const int result = SSL_shutdown(ssl_.get());
    if (result >= 0) co_return error_code();
    const Next next = After(ssl_.get(), result, cancelled_);
    if (!next.again) co_return next.error;
    const error_code error = co_await Await(next.wait);
    if (error) co_return error;
  }
}

void TlsStream::Begin() {
  ERR_clear_error();
  source_.budget = kReadBudget;
  source_.spent = false;
}

asio::awaitable<error_code> TlsStream::Await(asio::socket_base::wait_type wait) {
  if (source_.spent) {
    // The records that stopped the call have arrived already, and the socket signals readiness once
    // per arrival, so a wait for it might not end: take a turn at the back of the loop's queue, which
    // lets the loop's other connections and this one's time limit run.
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
    co_return cancelled_ ? error_code(asio::error::operation_aborted) : error_code();
  }
  auto [error] = co_await socket_.async_wait(wait, kAsTuple);
  co_return error;
}

void TlsStream::Cancel() {
  cancelled_ = true;
  error_code ignored;
  socket_.cancel(ignored);
}

}  // namespace platform::gemini
