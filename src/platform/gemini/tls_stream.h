// The server side of one TLS connection: OpenSSL reads and writes the non-blocking socket itself and
// the stream waits for readability or writability through Asio. The session's record buffers are
// released whenever they are empty, so a connection that waits holds none. One OpenSSL call reads at
// most 4 KiB from the socket before the task gives the loop a turn, so a client that streams records
// OpenSSL drops silently cannot hold the loop. Used by one task at a time; Cancel and Resume must run
// on that task's strand.
#pragma once

#include <openssl/ssl.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace platform::gemini {

// Errors are Asio's: boost::asio::error::eof after the peer's close_notify (and at the end of the
// stream without one when the context sets SSL_OP_IGNORE_UNEXPECTED_EOF, as the server's does;
// boost::asio::ssl::error::stream_truncated otherwise),
// boost::asio::error::operation_aborted once cancelled, an OpenSSL error in Asio's SSL category, or a
// system error.
class TlsStream {
 public:
  using Result = std::pair<boost::system::error_code, std::size_t>;

  // A session of `context` over `socket`, which is made non-blocking; nothing is sent before
  // Handshake. Throws std::bad_alloc when OpenSSL cannot make the session.
  TlsStream(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
  // The session's BIO points at the stream.
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  SSL* native_handle() const { return ssl_.get(); }

  boost::asio::awaitable<boost::system::error_code> Handshake();
  // Reads at least one byte of application data into `buffer`.
  boost::asio::awaitable<Result> ReadSome(std::span<char> buffer);
  // Writes all of `bytes`; on failure the count is what the connection accepted before it.
  boost::asio::awaitable<Result> Write(std::string_view bytes);
  // Sends close_notify; does not wait for the peer's.
  boost::asio::awaitable<boost::system::error_code> Shutdown();

  // Ends the wait in progress, and every later one until Resume, with operation_aborted.
  void Cancel();
  void Resume() { cancelled_ = false; }

  // What the session's BIO reads from: the socket, and what it may still read in the current call.
  struct Source {
    int descriptor = -1;
    std::size_t budget = 0;
    bool spent = false;  // the call stopped because the budget ran out
  };

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  // Before each OpenSSL call: a clear error queue and a full read budget.
  void Begin();
  // Until the call may be made again: the socket is ready for `wait`, or the loop has had a turn.
  boost::asio::awaitable<boost::system::error_code> Await(boost::asio::socket_base::wait_type wait);

  boost::asio::ip::tcp::socket socket_;
  Source source_;
  std::unique_ptr<SSL, SslFree> ssl_;
  bool cancelled_ = false;
};

}  // namespace platform::gemini
