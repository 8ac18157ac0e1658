// The response writer a handler answers through. The server buffers what the handler writes and sends
// it, framed, once the handler has returned. Used by one task at a time.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/fields.h"

namespace platform::http {

class ResponseWriter {
 public:
  // Headers to send; changes after WriteHeader or the first Write have no effect on the reply.
  Fields& Header() { return status_ == 0 ? header_ : late_header_; }

  // Sends the status with the headers as they stand. Only the first call counts. A status outside
  // 100-999 cannot be sent: it throws std::invalid_argument, which aborts the request.
  void WriteHeader(int status) {
    if (status_ != 0) return;
    if (status < 100 || status > 999) {
      throw std::invalid_argument("invalid WriteHeader code " + std::to_string(status));
    }
    status_ = status;
  }

  // Appends body bytes; sends status 200 first when no status was sent.
  void Write(std::string_view bytes) {
    WriteHeader(200);
    body_.append(bytes);
  }

  // For the server: status 0 means nothing was sent.
  int status() const { return status_; }
  const Fields& sent_header() const { return header_; }
  const std::string& body() const { return body_; }

 private:
  Fields header_;
  Fields late_header_;
  std::string body_;
  int status_ = 0;
};

}  // namespace platform::http
