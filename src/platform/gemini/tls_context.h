// The server's TLS set-up: one key pair, given only to clients whose ClientHello names (SNI) the
// site's host name without regard to case, resumptions included; TLS 1.2 and later; client
// certificates requested, never required and never verified; one session ticket per handshake and
// no session kept on the server; the end of the client's input read as the end of the stream, with
// or without close_notify.
// Built once before serving and shared, read-only, by every connection.
#pragma once

#include <openssl/ssl.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::gemini {

struct TlsContext {
  struct Free {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };
  std::unique_ptr<SSL_CTX, Free> ssl;
  std::string server_name;  // lower-cased
};

// Reads and parses the PEM files once (the certificate, optionally followed by its chain, and its
// private key) and checks that the key matches the certificate. Never asks for a pass phrase: a key
// that needs one is refused. A file that cannot be read gives "open <file>: <system error text>".
std::expected<std::shared_ptr<TlsContext>, Error> LoadTlsContext(std::string_view server_name,
                                                                 const std::string& certificate_file,
                                                                 const std::string& key_file);

// Before the handshake of one connection: when the client's server name is refused, the handshake
// fails with the alert internal_error and `*refusal` is set to
// "gemini: certificate not found for <quoted name>". `refusal` must outlive the handshake.
void ReportRefusedServerName(SSL* ssl, std::string* refusal);

// The host name of a ClientHello's server_name extension (its first entry, which must be a host
// name), or nothing when the extension is malformed.
std::optional<std::string_view> ServerNameOf(std::span<const unsigned char> extension);

}  // namespace platform::gemini
