#include "platform/http/request_reader.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// "0\r\n\r\n": the shortest chunked body.
constexpr std::size_t kShortestChunkedBody = 5;

}  // namespace

RequestReader::RequestReader(Request& request) : request_(request) {
  header_limit(kRequestHeadLimit);
  // The sink enforces the limit the handler chose; a declared length alone fails nothing.
  body_limit(boost::none);
}

asio::awaitable<RequestReader::ErrorCode> RequestReader::ReadHead(tcp::socket& socket,
                                                                  beast::flat_buffer& buffer) {
  for (;;) {
    if (buffer.size() > 0) {
      const ErrorCode ec = Parse(buffer);
      // The parser stops at the end of the head.
      if (!ec && head_parsed_ > kRequestHeadLimit) co_return beast_http::error::header_limit;
      if (ec != beast_http::error::need_more) co_return ec;
    }
    // Beast limits only the part of a head it has not parsed yet, and its first pass parses all
    // that the buffer holds: a head that came in behind another request would get up to a whole
    // read more room than one on a fresh connection. Every byte of the head counts here.
    if (head_parsed_ + buffer.size() > kRequestHeadLimit) {
      co_return beast_http::error::header_limit;
    }
    if (const ErrorCode ec = co_await Fill(socket, buffer)) co_return ec;
  }
}

asio::awaitable<RequestReader::ErrorCode> RequestReader::ReadBody(tcp::socket& socket,
                                                                  beast::flat_buffer& buffer) {
  while (!is_done()) {
    // Beast 1.81's chunk parser asserts when a body that opens with its last chunk comes in
    // pieces of three bytes ("0\r\n") and then four; handing it the first chunk only once the
    // shortest whole body could be there keeps every client from that, at no cost.
    const std::size_t enough = chunked() && !chunk_seen_ ? kShortestChunkedBody : 1;
    if (buffer.size() >= enough) {
      const ErrorCode ec = Parse(buffer);
      if (ec != beast_http::error::need_more) {
        if (ec) co_return ec;
        continue;
      }
      // Only a chunk-size line or the trailer fields wait unparsed in the buffer.
      if (buffer.size() > kRequestHeadLimit) co_return beast_http::error::header_limit;
    }
    if (const ErrorCode ec = co_await Fill(socket, buffer)) co_return ec;
  }
  co_return ErrorCode();
}

RequestReader::ErrorCode RequestReader::Parse(beast::flat_buffer& buffer) {
  const bool in_head = !is_header_done();
  ErrorCode ec;
  const std::size_t used = put(buffer.data(), ec);
  buffer.consume(used);
  if (in_head) head_parsed_ += used;
  return ec;
}

asio::awaitable<RequestReader::ErrorCode> RequestReader::Fill(tcp::socket& socket,
                                                              beast::flat_buffer& buffer) {
  const std::size_t size = beast::read_size(buffer, kReadSize);
  if (size == 0) co_return beast_http::error::buffer_overflow;
  auto [ec, n] = co_await socket.async_read_some(buffer.prepare(size), kAsTuple);
  buffer.commit(n);
  if (ec == asio::error::eof) {
    co_return got_some() ? beast_http::error::partial_message : beast_http::error::end_of_stream;
  }
  co_return ec;
}

void RequestReader::CollectBody(std::string& body, std::uint64_t limit) {
  body_ = &body;
  body_limit_ = limit;
}

void RequestReader::DropBody(std::uint64_t limit) {
  body_ = nullptr;
  body_limit_ = limit;
}

void RequestReader::on_request_impl(boost::beast::http::verb method, string_view method_text,
                                    string_view target, int version, ErrorCode&) {
  head_method_ = method == boost::beast::http::verb::head;
  request_.method.assign(method_text);
  request_.target.assign(target);
  request_.version = version;
}

void RequestReader::on_field_impl(boost::beast::http::field, string_view name_text,
                                  string_view value, ErrorCode&) {
  // Trailer fields would arrive after the handler has looked at the headers (and taken views of
  // them), and could add a Host or Authorization that was never checked.
  if (is_header_done()) return;
  request_.headers.Add(name_text, value);
}

std::size_t RequestReader::on_body_impl(string_view bytes, ErrorCode& ec) {
  if (bytes.size() > body_limit_ - body_seen_) {
    ec = boost::beast::http::error::body_limit;
    return 0;
  }
  body_seen_ += bytes.size();
  if (body_ != nullptr) body_->append(bytes);
  return bytes.size();
}

void RequestReader::on_chunk_header_impl(std::uint64_t, string_view, ErrorCode&) {
  chunk_seen_ = true;
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view bytes, ErrorCode& ec) {
  return on_body_impl(bytes, ec);
}

}  // namespace platform::http
