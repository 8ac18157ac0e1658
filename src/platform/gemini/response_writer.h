// The response writer a handler answers through. It collects the header line and the body in one
// buffer, which the server sends once the handler has returned. Used by one task at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::gemini {

class ResponseWriter {
 public:
  // Records `code` and appends the header line: code, blank, meta (cut to 1024 bytes; an empty meta
  // with a success code is "text/gemini; charset=utf-8"), CR LF. Fails when a header was written.
  std::expected<void, Error> SetHeader(std::string_view code, std::string_view meta);

  // Appends body bytes, after the header "20 text/gemini; charset=utf-8" when none was written.
  // Fails, appending nothing, when the status code written is not a success code.
  std::expected<size_t, Error> Write(std::string_view bytes);

  // The status code written, or empty.
  const std::string& status() const { return status_; }
  // For the server: the header line followed by the body, and the header line's length.
  const std::string& output() const { return output_; }
  size_t header_size() const { return header_size_; }

 private:
  std::string status_;
  std::string output_;
  size_t header_size_ = 0;
};

}  // namespace platform::gemini
