#include "support/tls_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

namespace testing_support {

namespace {

// The receive buffer is set before connect so that it also applies to the window offered during
// the handshake. A failed connect is only recorded as a test failure, and the descriptor is still
// returned.
int Connect(uint16_t port, int receive_buffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  timeval limit{.tv_sec = 30, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// Drains OpenSSL's error queue, joining messages with "; "; gives an empty string when nothing is
// queued.
std::string OpenSslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

void UseCertificate(SSL_CTX* ctx, const KeyPairPem& pem) {
  // A length of -1 makes the memory BIO read up to the string's terminating NUL.
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new_mem_buf(pem.certificate.data(), -1), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(pem.key.data(), -1), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  EXPECT_EQ(SSL_CTX_use_certificate(ctx, cert.get()), 1);
  EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx, key.get()), 1);
}

}  // namespace

TlsExchange GeminiExchange(uint16_t port, std::string_view request, const TlsClientOptions& options) {
  // A write to a connection the server has reset fails with EPIPE instead of ending the test.
  static const bool ignoring_sigpipe = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignoring_sigpipe;
  TlsExchange result;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  // Verification is off, so the server's self-signed certificate is accepted.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  if (options.max_version != 0) {
    // Old protocol versions are only offered at security level 0.
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0");
    // A minimum of 0 lets the library use its lowest supported version.
    SSL_CTX_set_min_proto_version(ctx.get(), 0);
    SSL_CTX_set_max_proto_version(ctx.get(), options.max_version);
  }
  if (options.certificate != nullptr) UseCertificate(ctx.get(), *options.certificate);

  int fd = Connect(port, options.receive_buffer);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  if (!options.server_name.empty()) SSL_set_tlsext_host_name(ssl.get(), options.server_name.c_str());
  if (options.session != nullptr) SSL_set_session(ssl.get(), options.session);
  // On failure handshake_ok stays false and the exchange ends without sending or reading.
  if (SSL_connect(ssl.get()) != 1) {
    result.error = OpenSslErrors();
    close(fd);
    return result;
  }
  result.handshake_ok = true;
  result.resumed = SSL_session_reused(ssl.get()) == 1;
  // Example: a 10-byte request with record_size 4 goes out as writes of 4, 4 and 2 bytes, each
  // followed by record_pause. With record_size 0 it is one write of the whole request. The floor
  // of 1 keeps the step from being zero.
  const size_t record = options.record_size > 0 ? options.record_size : std::max<size_t>(request.size(), 1);
  for (size_t sent = 0; sent < request.size(); sent += record) {
    std::string_view piece = request.substr(sent, record);
    if (SSL_write(ssl.get(), piece.data(), static_cast<int>(piece.size())) <= 0) {
      result.error = "write: " + std::string(std::strerror(errno)) + " " + OpenSslErrors();
      close(fd);
      return result;
    }
    std::this_thread::sleep_for(options.record_pause);
  }
  switch (options.after_request) {
    case AfterRequest::kNothing:
      break;
    case AfterRequest::kCloseNotify:
      SSL_shutdown(ssl.get());
      break;
    case AfterRequest::kCloseNotifyAndFin:
      SSL_shutdown(ssl.get());
      shutdown(fd, SHUT_WR);
      break;
    case AfterRequest::kFin:
      shutdown(fd, SHUT_WR);
      break;
    case AfterRequest::kKeyUpdate:
      // SSL_key_update only schedules the KeyUpdate; SSL_do_handshake actually sends it.
      EXPECT_EQ(SSL_key_update(ssl.get(), SSL_KEY_UPDATE_NOT_REQUESTED), 1) << OpenSslErrors();
      EXPECT_EQ(SSL_do_handshake(ssl.get()), 1) << OpenSslErrors();
      break;
  }
  char buffer[4096];
  int n;
  // Ends on a close, an error, or the 30-second receive timeout; read_pause delays every read,
  // including the first.
  do {
    std::this_thread::sleep_for(options.read_pause);
    n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n > 0) result.response.append(buffer, n);
  } while (n > 0);
  // Only a received close_notify gives ZERO_RETURN; a bare TCP close, a reset or a timeout leaves
  // close_notify false.
  result.close_notify = SSL_get_error(ssl.get(), n) == SSL_ERROR_ZERO_RETURN;
  // Clears leftover errors so a later OpenSslErrors call does not report them.
  ERR_clear_error();
  if (result.close_notify) {
    // Ended cleanly: without this, freeing the connection would mark its session not resumable.
    SSL_set_shutdown(ssl.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    // SSL_get1_session adds a reference, which the shared_ptr releases through SSL_SESSION_free.
    result.session.reset(SSL_get1_session(ssl.get()), SSL_SESSION_free);
  }
  close(fd);
  return result;
}

TcpClient::TcpClient(uint16_t port) : fd_(Connect(port)) {}

TcpClient::~TcpClient() {
  if (fd_ >= 0) close(fd_);
}

void TcpClient::Send(std::string_view bytes) {
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
  EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void TcpClient::Reset() {
  // Lingering with a zero timeout makes close send a RST instead of a FIN, discarding any unsent
  // data.
  linger reset{.l_onoff = 1, .l_linger = 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd_);
  fd_ = -1;
}

// Reports the ephemeral port the kernel assigned at connect.
uint16_t TcpClient::LocalPort() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

std::string TcpClient::ReadUntilClosed(bool& closed) {
  std::string received;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      received.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // n == 0 is an orderly FIN, and ECONNRESET is counted as the peer closing. A receive timeout
    // sets errno to EAGAIN or EWOULDBLOCK, which leaves closed false.
    closed = n == 0 || errno == ECONNRESET;
    return received;
  }
}

}  // namespace testing_support
