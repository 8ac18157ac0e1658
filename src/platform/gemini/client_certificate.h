// The one check made on a client certificate: its validity period against the current time.
// A plain function; thread-safe.
#pragma once

#include <openssl/x509.h>

#include <string>

namespace platform::gemini {

// "certificate expired" after the certificate's end (this wins when both hold), "certificate not yet
// valid" before its start, else empty.
std::string CheckCertificatePeriod(const X509* certificate);

}  // namespace platform::gemini
