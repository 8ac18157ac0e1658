#include "platform/http/request_reader.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <limits>

namespace platform::http {
namespace {

// The longest name or value a header field of a Request can hold.
constexpr std::size_t kFieldTextLimit = std::numeric_limits<std::uint16_t>::max() - 2;
// Room made for a body at once; a larger one grows as it arrives.
constexpr std::uint64_t kBodyReserveLimit = 1 << 20;

}  // namespace

RequestReader::RequestReader(Request& request) : request_(request) {
  header_limit(kRequestHeadLimit);
  body_limit(kRequestBodyLimit);
}

void RequestReader::on_request_impl(boost::beast::http::verb method, string_view method_text,
                                    string_view target, int version, ErrorCode&) {
  head_method_ = method == boost::beast::http::verb::head;
  request_.method.assign(method_text);
  request_.target.assign(target);
  request_.version = version;
}

void RequestReader::on_field_impl(boost::beast::http::field, string_view name_text,
                                  string_view value, ErrorCode& ec) {
  if (name_text.size() > kFieldTextLimit || value.size() > kFieldTextLimit) {
    ec = boost::beast::http::error::header_limit;
    return;
  }
  request_.headers.insert(name_text, value);
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length, ErrorCode&) {
  if (length) request_.body.reserve(std::min(*length, kBodyReserveLimit));
}

std::size_t RequestReader::on_body_impl(string_view bytes, ErrorCode&) {
  request_.body.append(bytes);
  return bytes.size();
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view bytes, ErrorCode&) {
  request_.body.append(bytes);
  return bytes.size();
}

}  // namespace platform::http
