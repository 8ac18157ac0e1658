// The server's TLS set-up: one key pair, given only to clients whose server name (SNI) equals the
// site's host name without regard to case; TLS 1.2 and later; client certificates requested, never
// required and never verified. Built once before serving and shared, read-only, by every connection.
#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::gemini {

struct TlsContext {
  boost::asio::ssl::context ssl{boost::asio::ssl::context::tls_server};
  std::string server_name;  // lower-cased
};

// Reads and parses the PEM files once (the certificate, optionally followed by its chain, and its
// private key) and checks that the key matches the certificate. A file that cannot be read gives
// "open <file>: <system error text>".
std::expected<std::shared_ptr<TlsContext>, Error> LoadTlsContext(std::string_view server_name,
                                                                 const std::string& certificate_file,
                                                                 const std::string& key_file);

// Before the handshake of one connection: when the client's server name is refused, the handshake
// fails with the alert internal_error and `*refusal` is set to
// "gemini: certificate not found for <quoted name>". `refusal` must outlive the handshake.
void ReportRefusedServerName(SSL* ssl, std::string* refusal);

}  // namespace platform::gemini
