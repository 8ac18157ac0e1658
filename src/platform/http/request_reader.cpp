#include "platform/http/request_reader.h"

#include <boost/beast/http/error.hpp>

namespace platform::http {

RequestReader::RequestReader(Request& request) : request_(request) {
  header_limit(kRequestHeadLimit);
  // The sink enforces the limit the handler chose; a declared length alone fails nothing.
  body_limit(boost::none);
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

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view bytes, ErrorCode& ec) {
  return on_body_impl(bytes, ec);
}

}  // namespace platform::http
