// Blocking loopback clients for tests of the Gemini server: a TLS client on OpenSSL, and plain TCP
// connections for clients that misbehave. Every socket read and write gives up after 30 seconds, so a
// test never hangs on a server that does not answer.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/certificate.h"

namespace testing_support {

// What the client does once its request has gone out, before it reads the answer.
enum class AfterRequest {
  kNothing,
  kCloseNotify,        // sends close_notify; the TCP sending side stays open
  kCloseNotifyAndFin,  // sends close_notify, then ends the TCP sending side
  kFin,                // ends the TCP sending side without close_notify
  kKeyUpdate,          // sends a TLS 1.3 KeyUpdate
};

struct TlsClientOptions {
  std::string server_name = "localhost";    // empty: send no server name
  const KeyPairPem* certificate = nullptr;  // the client certificate, if any
  int max_version = 0;                      // e.g. TLS1_1_VERSION; 0: the library's highest
  AfterRequest after_request = AfterRequest::kNothing;
  SSL_SESSION* session = nullptr;           // a session to offer for resumption
  // Send the request in records of at most this many bytes, pausing after each; 0: in one piece.
  size_t record_size = 0;
  std::chrono::milliseconds record_pause{0};
  // Read slowly: the socket's receive buffer (0: the system's) and a pause before each read.
  int receive_buffer = 0;
  std::chrono::milliseconds read_pause{0};
};

struct TlsExchange {
  bool handshake_ok = false;
  bool resumed = false;  // the handshake resumed the offered session
  std::string error;     // the handshake's or a write's failure, as OpenSSL words it
  std::string response;  // every byte received until the server closed
  bool close_notify = false;  // the server ended with close_notify
  std::shared_ptr<SSL_SESSION> session;  // the session to resume, once the response has been read
};

// Connects to 127.0.0.1:`port`, completes the handshake, sends `request` and reads until the
// connection ends. A failed write ends the exchange without reading, as a client would.
TlsExchange GeminiExchange(uint16_t port, std::string_view request, const TlsClientOptions& options = {});

// A plain TCP connection to 127.0.0.1:`port`; closed on destruction.
class TcpClient {
 public:
  explicit TcpClient(uint16_t port);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void Send(std::string_view bytes);
  // Ends the connection with a reset.
  void Reset();
  uint16_t LocalPort() const;
  // Reads until the peer closes (or resets) the connection; gives back what arrived. `closed` tells
  // whether the end came from the peer, not from the 30-second limit.
  std::string ReadUntilClosed(bool& closed);

 private:
  int fd_ = -1;
};

}  // namespace testing_support
