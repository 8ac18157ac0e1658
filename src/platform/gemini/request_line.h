// Reading a Gemini request line: the bytes up to the first LF that directly follows a CR, at most
// kMaxRequestLine bytes with the CR LF. Nothing after the line is used. One call per connection, on
// that connection's task.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <string_view>

#include "platform/gemini/tls_stream.h"

namespace platform::gemini {

inline constexpr size_t kMaxRequestLine = 1026;  // a URL of at most 1024 bytes, then CR LF

struct LineRead {
  enum Outcome { kLine, kTooLong, kEnded, kFailed };
  Outcome outcome = kLine;
  // kLine: the line, its CR included and its LF not; otherwise every byte read.
  std::string_view bytes;
  boost::system::error_code error;  // kEnded and kFailed: what the read gave
};

// Reads into `buffer`, which the result's bytes point into.
boost::asio::awaitable<LineRead> ReadRequestLine(TlsStream& stream, std::array<char, kMaxRequestLine>& buffer);

}  // namespace platform::gemini
