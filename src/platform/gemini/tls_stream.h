// The server side of one TLS connection: OpenSSL reads and writes the non-blocking socket itself and
// the stream waits for readability or writability through Asio. The session's record buffers are
// released whenever they are empty, so a connection that waits holds none. Used by one task at a
// time; Cancel and Resume must run on that task's strand.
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

// Errors are Asio's: boost::asio::error::eof after the peer's close_notify,
// boost::asio::ssl::error::stream_truncated at the end of the stream without one,
// boost::asio::error::operation_aborted once cancelled, an OpenSSL error in Asio's SSL category, or a
// system error.
class TlsStream {
 public:
  using Result = std::pair<boost::system::error_code, std::size_t>;

  // A session of `context` over `socket`, which is made non-blocking; nothing is sent before
  // Handshake. Throws std::bad_alloc when OpenSSL cannot make the session.
  TlsStream(boost::asio::ip::tcp::socket socket, SSL_CTX* context);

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

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<SSL, SslFree> ssl_;
  bool cancelled_ = false;
};

}  // namespace platform::gemini
