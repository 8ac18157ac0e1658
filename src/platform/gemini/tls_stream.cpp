#include "platform/gemini/tls_stream.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdint>
#include <new>

namespace platform::gemini {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// A BIO over the socket's descriptor: like OpenSSL's socket BIO, but its sends never raise SIGPIPE.

int Descriptor(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool IsRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(Descriptor(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(Descriptor(bio), data, static_cast<size_t>(size), 0);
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
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket_.native_handle())));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_.get(), bio, bio);
  SSL_set_accept_state(ssl_.get());
  error_code ignored;
  socket_.non_blocking(true, ignored);
}

asio::awaitable<error_code> TlsStream::Handshake() {
  for (;;) {
    ERR_clear_error();
    const Next next = After(ssl_.get(), SSL_do_handshake(ssl_.get()), cancelled_);
    if (!next.again) co_return next.error;
    auto [error] = co_await socket_.async_wait(next.wait, kAsTuple);
    if (error) co_return error;
  }
}

asio::awaitable<TlsStream::Result> TlsStream::ReadSome(std::span<char> buffer) {
  for (;;) {
    ERR_clear_error();
    size_t n = 0;
    const Next next = After(ssl_.get(), SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &n), cancelled_);
    if (!next.again) co_return Result{next.error, n};
    auto [error] = co_await socket_.async_wait(next.wait, kAsTuple);
    if (error) co_return Result{error, 0};
  }
}

asio::awaitable<TlsStream::Result> TlsStream::Write(std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ERR_clear_error();
    size_t n = 0;
    const Next next =
        After(ssl_.get(), SSL_write_ex(ssl_.get(), bytes.data() + written, bytes.size() - written, &n), cancelled_);
    written += n;
    if (next.error) co_return Result{next.error, written};
    if (!next.again) continue;
    auto [error] = co_await socket_.async_wait(next.wait, kAsTuple);
    if (error) co_return Result{error, written};
  }
  co_return Result{{}, written};
}

asio::awaitable<error_code> TlsStream::Shutdown() {
  for (;;) {
    ERR_clear_error();
    // 0: close_notify went out and the peer's has not come, which is not waited for.
    const int result = SSL_shutdown(ssl_.get());
    if (result >= 0) co_return error_code();
    const Next next = After(ssl_.get(), result, cancelled_);
    if (!next.again) co_return next.error;
    auto [error] = co_await socket_.async_wait(next.wait, kAsTuple);
    if (error) co_return error;
  }
}

void TlsStream::Cancel() {
  cancelled_ = true;
  error_code ignored;
  socket_.cancel(ignored);
}

}  // namespace platform::gemini
