#include "platform/gemini/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/ascii.h"
#include "platform/number.h"
#include "platform/read_file.h"

namespace platform::gemini {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The ex_data slot of an SSL session that points at its connection's refusal text.
int RefusalIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Runs first for every ClientHello, also one that offers a session to resume: the name checked is
// the one the client sends now, not the one stored in the session.
int OnClientHello(SSL* ssl, int* alert, void* arg) {
  const auto* context = static_cast<const TlsContext*>(arg);
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::string_view given;
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &size) == 1) {
    given = ServerNameOf(std::span(data, size)).value_or("");
  }
  if (AsciiEqualFold(given, context->server_name)) return SSL_CLIENT_HELLO_SUCCESS;
  if (auto* refusal = static_cast<std::string*>(SSL_get_ex_data(ssl, RefusalIndex()))) {
    *refusal = "gemini: certificate not found for " + Quote(given);
  }
  *alert = SSL_AD_INTERNAL_ERROR;
  return SSL_CLIENT_HELLO_ERROR;
}

// The PEM reader's pass-phrase callback: notes that one was asked for and gives none, so the reader
// never prompts.
int RefusePassPhrase(char*, int, int, void* asked) {
  if (asked != nullptr) *static_cast<bool*>(asked) = true;
  return -1;
}

std::unique_ptr<BIO, BioFree> MemoryBio(const std::string& content) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
}

// Installs the certificate and the chain certificates that follow it.
std::expected<void, Error> UseCertificates(SSL_CTX* ctx, const std::string& pem, const std::string& name) {
  auto bio = MemoryBio(pem);
  X509Ptr leaf(PEM_read_bio_X509(bio.get(), nullptr, RefusePassPhrase, nullptr));
  if (!leaf || SSL_CTX_use_certificate(ctx, leaf.get()) != 1) {
    ERR_clear_error();
    return std::unexpected(Error{"gemini: no certificate in " + name});
  }
  while (X509Ptr chain{PEM_read_bio_X509(bio.get(), nullptr, RefusePassPhrase, nullptr)}) {
    if (SSL_CTX_add1_chain_cert(ctx, chain.get()) != 1) {
      ERR_clear_error();
      return std::unexpected(Error{"gemini: bad chain certificate in " + name});
    }
  }
  ERR_clear_error();  // the end of the PEM data
  return {};
}

std::expected<void, Error> UsePrivateKey(SSL_CTX* ctx, const std::string& pem, const std::string& name) {
  auto bio = MemoryBio(pem);
  bool asked = false;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassPhrase, &asked));
  if (!key) {
    ERR_clear_error();
    if (asked) return std::unexpected(Error{"gemini: private key in " + name + " needs a pass phrase"});
    return std::unexpected(Error{"gemini: no private key in " + name});
  }
  if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    return std::unexpected(Error{"gemini: private key does not match certificate"});
  }
  return {};
}

int AcceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

}  // namespace

std::expected<std::shared_ptr<TlsContext>, Error> LoadTlsContext(std::string_view server_name,
                                                                 const std::string& certificate_file,
                                                                 const std::string& key_file) {
  auto certificate = ReadFile(certificate_file);
  if (!certificate) return std::unexpected(certificate.error());
  auto key = ReadFile(key_file);
  if (!key) return std::unexpected(key.error());

  auto context = std::make_shared<TlsContext>();
  context->server_name = AsciiLower(server_name);
  context->ssl.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* ctx = context->ssl.get();
  if (ctx == nullptr) {
    ERR_clear_error();
    return std::unexpected(Error{"gemini: cannot make a TLS context"});
  }
  if (auto used = UseCertificates(ctx, *certificate, certificate_file); !used) {
    return std::unexpected(used.error());
  }
  if (auto used = UsePrivateKey(ctx, *key, key_file); !used) return std::unexpected(used.error());

  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_client_hello_cb(ctx, OnClientHello, context.get());
  // A connection that waits holds no record buffers; a write returns after each record, so the bytes
  // a connection accepted are known when it fails. Reading ahead takes whatever has arrived in one
  // read, not each record's header and body in two.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_num_tickets(ctx, 1);
  // Sessions resume from their tickets, which the clients keep. A cache on the server would keep
  // every TLS 1.2 session, with the client's whole certificate chain, for hours, for any client.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // The end of the client's input is its end, close_notify or not: a line cut short by it gets its
  // answer, where OpenSSL would otherwise fail the connection with an alert.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Request a client certificate, accept whatever comes; resumption needs a session id context once
  // peers are asked for certificates.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, AcceptAnyCertificate);
  static constexpr unsigned char kSessionContext[] = "gemini";
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
  return context;
}

void ReportRefusedServerName(SSL* ssl, std::string* refusal) {
  SSL_set_ex_data(ssl, RefusalIndex(), refusal);
}

// ServerNameList = uint16 length, then entries of NameType (1 byte; host_name is 0) and
// HostName<1..2^16-1>.
std::optional<std::string_view> ServerNameOf(std::span<const unsigned char> extension) {
  auto uint16_at = [&](size_t i) { return static_cast<size_t>(extension[i]) << 8 | extension[i + 1]; };
  if (extension.size() < 5 || uint16_at(0) != extension.size() - 2) return std::nullopt;
  if (extension[2] != TLSEXT_NAMETYPE_host_name) return std::nullopt;
  const size_t size = uint16_at(3);
  if (size == 0 || size > extension.size() - 5) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(extension.data() + 5), size);
}

}  // namespace platform::gemini
