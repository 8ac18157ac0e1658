/*
 * Checks notAfter first, then notBefore, against the current time; the first check that fails
 * names the error.
 */
#include "platform/gemini/client_certificate.h"

namespace platform::gemini {

std::string CheckCertificatePeriod(const X509* certificate) {
  if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) return "certificate expired";
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0) return "certificate not yet valid";
  return "";
}

}  // namespace platform::gemini
