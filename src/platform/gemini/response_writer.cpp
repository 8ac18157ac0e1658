/*
 * Builds a Gemini response in one string: SetHeader writes the status line once and records its
 * code and the header length, and Write appends body bytes only under a 2x code, writing a default
 * success header first when no header exists yet.
 */
#include "platform/gemini/response_writer.h"

namespace platform::gemini {

namespace {

constexpr size_t kMaxMeta = 1024;
constexpr std::string_view kDefaultMeta = "text/gemini; charset=utf-8";

bool IsSuccess(std::string_view code) { return code.size() == 2 && code[0] == '2'; }

}  // namespace

std::expected<void, Error> ResponseWriter::SetHeader(std::string_view code, std::string_view meta) {
  if (!status_.empty()) return std::unexpected(Error{"gemini: header already written"});
  if (meta.empty() && IsSuccess(code)) meta = kDefaultMeta;
  meta = meta.substr(0, kMaxMeta);
  status_ = code;
  output_.append(code).append(" ").append(meta).append("\r\n");
  header_size_ = output_.size();
  return {};
}

std::expected<size_t, Error> ResponseWriter::Write(std::string_view bytes) {
  // The header's result can be dropped: status_ is empty here, so SetHeader cannot fail.
  if (status_.empty()) SetHeader("20", kDefaultMeta);
  if (!IsSuccess(status_)) {
    return std::unexpected(Error{"gemini: cannot write body without success code"});
  }
  output_.append(bytes);
  return bytes.size();
}

}  // namespace platform::gemini
