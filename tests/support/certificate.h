// Self-signed ECDSA P-256 certificates and keys, in PEM, for tests of TLS servers and clients.
#pragma once

#include <chrono>
#include <string>

namespace testing_support {

struct KeyPairPem {
  std::string certificate;
  std::string key;
};

// A certificate for `host` (common name and DNS subject alternative name), valid from now plus
// `not_before` to now plus `not_after` (either may be negative).
KeyPairPem MakeCertificate(const std::string& host, std::chrono::seconds not_before = std::chrono::hours(-1),
                           std::chrono::seconds not_after = std::chrono::hours(24 * 365));

// `key` (PEM) encrypted under `pass_phrase`, as PEM.
std::string EncryptKey(const std::string& key, const std::string& pass_phrase);

}  // namespace testing_support
