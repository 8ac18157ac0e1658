// The request parser of a connection: reads one HTTP/1.0 or HTTP/1.1 request head straight into a
// Request, under the head limit, and then, only when asked, its body into a sink: collected up to
// a limit, or dropped up to a limit. Trailer fields of a chunked body are dropped: the request's
// headers never change once its head is read. One per request; used by one task.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include <string>

#include "platform/http/request.h"

namespace platform::http {

// A request head longer than this, its last empty line included, is refused with 431.
inline constexpr std::size_t kRequestHeadLimit = (1 << 20) + 4096;
// The most read from the socket at once.
inline constexpr std::size_t kReadSize = 65536;

class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  using ErrorCode = boost::system::error_code;

  // Fills `request`'s method, target, version and headers.
  explicit RequestReader(Request& request);

  // Parses the head from `buffer`, reading from `socket` into it while more is needed; what follows
  // the head stays in `buffer`. Fails with boost::beast::http::error::header_limit past
  // kRequestHeadLimit bytes of head, however they arrive; with end_of_stream when the client
  // closed before sending a byte and partial_message when it closed inside the head; with another
  // of Beast's parse errors, or the network's.
  boost::asio::awaitable<ErrorCode> ReadHead(boost::asio::ip::tcp::socket& socket,
                                             boost::beast::flat_buffer& buffer);
  // After ReadHead: parses the rest of the request, its body into the sink, in the same way. Fails
  // as ReadHead does; with header_limit when a chunk-size line or the trailer fields pass
  // kRequestHeadLimit, and with body_limit past the sink's limit.
  boost::asio::awaitable<ErrorCode> ReadBody(boost::asio::ip::tcp::socket& socket,
                                             boost::beast::flat_buffer& buffer);

  // Whether the request's method was "HEAD" (as sent, in capitals).
  bool head_method() const { return head_method_; }

  // Body bytes from now on are appended to `body`; past `limit` bytes in all, parsing fails with
  // boost::beast::http::error::body_limit.
  void CollectBody(std::string& body, std::uint64_t limit);
  // Body bytes from now on are dropped; past `limit` bytes in all, parsing fails as above.
  void DropBody(std::uint64_t limit);

 private:
  using string_view = boost::beast::string_view;

  // Parses what `buffer` holds and consumes what was parsed.
  ErrorCode Parse(boost::beast::flat_buffer& buffer);
  // Reads what the client sends next into `buffer`.
  boost::asio::awaitable<ErrorCode> Fill(boost::asio::ip::tcp::socket& socket,
                                         boost::beast::flat_buffer& buffer);

  void on_request_impl(boost::beast::http::verb method, string_view method_text, string_view target,
                       int version, ErrorCode& ec) override;
  void on_response_impl(int, string_view, int, ErrorCode&) override {}
  void on_field_impl(boost::beast::http::field name, string_view name_text, string_view value,
                     ErrorCode& ec) override;
  void on_header_impl(ErrorCode&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, ErrorCode&) override {}
  std::size_t on_body_impl(string_view bytes, ErrorCode& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, ErrorCode&) override;
  std::size_t on_chunk_body_impl(std::uint64_t, string_view bytes, ErrorCode& ec) override;
  void on_finish_impl(ErrorCode&) override {}

  Request& request_;
  bool head_method_ = false;
  std::size_t head_parsed_ = 0;  // bytes of the head parsed so far
  bool chunk_seen_ = false;      // the parser has passed a chunk header
  std::string* body_ = nullptr;  // where body bytes go; null: dropped
  std::uint64_t body_seen_ = 0;  // body bytes handed to the sink so far
  std::uint64_t body_limit_ = 0;
};

}  // namespace platform::http
