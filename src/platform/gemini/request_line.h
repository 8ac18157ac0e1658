// Reading a Gemini request line: the bytes up to the first LF that directly follows a CR, at most
// kMaxRequestLine bytes with the CR LF. Nothing after the line is used. One call per connection, on
// that connection's task.
#pragma once

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string_view>

namespace platform::gemini {

inline constexpr size_t kMaxRequestLine = 1026;  // a URL of at most 1024 bytes, then CR LF

struct LineRead {
  enum Outcome { kLine, kTooLong, kEnded, kFailed };
  Outcome outcome = kLine;
  // kLine: the line, its CR included and its LF not; otherwise every byte read.
  std::string_view bytes;
  boost::system::error_code error;  // kEnded and kFailed: what the read gave
};

// Whether `error` is the end of the stream, with or without the peer's close_notify.
inline bool IsEndOfStream(const boost::system::error_code& error) {
  return error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated;
}

// Reads into `buffer`, which the result's bytes point into.
template <typename Stream>
boost::asio::awaitable<LineRead> ReadRequestLine(Stream& stream, std::array<char, kMaxRequestLine>& buffer) {
  size_t size = 0;
  while (size < buffer.size()) {
    auto [error, n] =
        co_await stream.async_read_some(boost::asio::buffer(buffer.data() + size, buffer.size() - size),
                                        boost::asio::as_tuple(boost::asio::use_awaitable));
    size_t start = size > 0 ? size : 1;
    size += n;
    for (size_t i = start; i < size; ++i) {
      if (buffer[i] == '\n' && buffer[i - 1] == '\r') {
        co_return LineRead{LineRead::kLine, std::string_view(buffer.data(), i), {}};
      }
    }
    if (error) {
      auto outcome = IsEndOfStream(error) ? LineRead::kEnded : LineRead::kFailed;
      co_return LineRead{outcome, std::string_view(buffer.data(), size), error};
    }
  }
  co_return LineRead{LineRead::kTooLong, std::string_view(buffer.data(), size), {}};
}

}  // namespace platform::gemini
