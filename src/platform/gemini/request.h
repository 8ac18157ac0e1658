// One Gemini request as a handler receives it, and the form of handlers. A request is a plain value
// used by the one task that serves its connection.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/gemini/response_writer.h"
#include "platform/gemini/url.h"

namespace platform::gemini {

struct Request {
  Url url;  // the request line parsed; url.path is percent-decoded
  // 30 seconds after the request was parsed; nothing is stopped when it passes.
  std::chrono::system_clock::time_point deadline;
  // The client's first certificate, or null; owned by the connection's TLS session.
  const X509* client_certificate = nullptr;
  // "certificate expired", "certificate not yet valid", or empty.
  std::string certificate_error;
};

// Answers one request through the writer. A handler that throws has failed: the server answers
// "42 internal error" unless a header was already written.
using Handler = std::function<void(ResponseWriter&, const Request&)>;

}  // namespace platform::gemini
