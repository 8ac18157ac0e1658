/*
 * Reads until CR LF appears, the buffer fills or the stream fails; bytes that arrive together with
 * the line are ignored.
 */
#include "platform/gemini/request_line.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

namespace platform::gemini {

namespace {

// Whether `error` is the end of the stream, with or without the peer's close_notify.
bool IsEndOfStream(const boost::system::error_code& error) {
  return error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated;
}

}  // namespace

boost::asio::awaitable<LineRead> ReadRequestLine(TlsStream& stream, std::array<char, kMaxRequestLine>& buffer) {
  size_t size = 0;
  while (size < buffer.size()) {
    auto [error, n] = co_await stream.ReadSome(std::span(buffer).subspan(size));
    // Scanning resumes at the first new byte but never at 0, because it checks buffer[i - 1]; this
    // way a CR ending one read still pairs with an LF that starts the next.
    const size_t start = size > 0 ? size : 1;
    size += n;
    for (size_t i = start; i < size; ++i) {
      if (buffer[i] == '\n' && buffer[i - 1] == '\r') {
        co_return LineRead{LineRead::kLine, std::string_view(buffer.data(), i), {}};
      }
    }
    // Bytes read together with the error are scanned first, so a line completed by that read still
    // counts.
    if (error) {
      const auto outcome = IsEndOfStream(error) ? LineRead::kEnded : LineRead::kFailed;
      co_return LineRead{outcome, std::string_view(buffer.data(), size), error};
    }
  }
  co_return LineRead{LineRead::kTooLong, std::string_view(buffer.data(), size), {}};
}

}  // namespace platform::gemini
