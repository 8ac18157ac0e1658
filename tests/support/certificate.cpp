/*
 * Builds throwaway TLS material for tests with OpenSSL. MakeCertificate generates a P-256 key and
 * a self-signed X.509 v3 certificate for one host name, valid over a window given as offsets from
 * now. It returns both as PEM text. EncryptKey reads such a PEM key back and writes it again as a
 * pass-phrase-protected PKCS#8 PEM. Setup failures are reported as non-fatal test failures, so the
 * caller goes on with whatever text was produced.
 */
#include "support/certificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace testing_support {

namespace {

// BIO_get_mem_data only points into the BIO's own buffer, so the text must be copied out before
// the BIO is freed.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

KeyPairPem MakeCertificate(const std::string& host, std::chrono::seconds not_before,
                           std::chrono::seconds not_after) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  EXPECT_TRUE(key && cert);
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // X509_gmtime_adj sets each bound to the current time plus the offset in seconds. For example, a
  // not_after of -60 gives a certificate that expired a minute ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(not_before.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(not_after.count()));
  X509_NAME* name = X509_get_subject_name(cert.get());
  // A length of -1 lets OpenSSL take the host's length from its terminating zero; a location of -1
  // appends the entry.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()),
                             -1, -1, 0);
  // Issuer and subject are the same name, which together with signing by its own key below makes
  // the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  // Host-name checks look at the subject alternative name, so the host is added there as a DNS
  // entry as well as in the common name.
  std::string san = "DNS:" + host;
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
  X509_add_ext(cert.get(), extension, -1);
  X509_EXTENSION_free(extension);
  // The public key must be set before signing, because the signature covers it.
  X509_set_pubkey(cert.get(), key.get());
  EXPECT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

  std::unique_ptr<BIO, decltype(&BIO_free)> cert_pem(BIO_new(BIO_s_mem()), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_pem(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(cert_pem.get(), cert.get());
  // The private key is written without a cipher or pass phrase; EncryptKey can turn this output
  // into an encrypted one.
  PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return KeyPairPem{BioText(cert_pem.get()), BioText(key_pem.get())};
}

std::string EncryptKey(const std::string& key, const std::string& pass_phrase) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(key.data(), static_cast<int>(key.size())),
                                              BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> parsed(
      PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  EXPECT_TRUE(parsed);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  // Re-encoded as PKCS#8 under AES-256-CBC. The pass phrase is passed with its length, so it need
  // not end in a zero byte.
  EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(out.get(), parsed.get(), EVP_aes_256_cbc(), pass_phrase.data(),
                                          static_cast<int>(pass_phrase.size()), nullptr, nullptr),
            1);
  return BioText(out.get());
}

}  // namespace testing_support
