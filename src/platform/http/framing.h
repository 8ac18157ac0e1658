// Reply framing: turns what a handler wrote through its ResponseWriter into the head and body the
// connection sends — status line, the handler's headers, a detected Content-Type, Date, and
// Content-Length or chunked coding or a close-delimited body. Pure functions of their arguments and
// the clock; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/response.h"

namespace platform::http {

// A body of at most this many bytes goes out with Content-Length; a longer one is chunked on
// HTTP/1.1 and close-delimited on HTTP/1.0.
inline constexpr std::size_t kBufferedBodyLimit = 2048;

// What the reply depends on besides the writer.
struct ReplyContext {
  bool head_method = false;  // the request's method was HEAD: no body is sent
  unsigned version = 11;     // the request's version: 10 or 11
  bool keep_alive = true;    // the request allows the connection to stay open
};

// How the framed reply is sent: the head, then `body` (as one chunk and the last chunk when
// `chunked`; the chunk's size line ends the head); `close` when the connection must close after.
struct FramedReply {
  std::string_view body;  // a part of the writer's body
  bool chunked = false;
  bool close = false;
};

// Writes the head of the reply to `head` (replacing its content) and tells how to send the body.
FramedReply FrameReply(const ResponseWriter& w, const ReplyContext& context, std::string& head);

// The final chunk that follows a chunked body.
inline constexpr std::string_view kLastChunk = "\r\n0\r\n\r\n";

// The whole reply by which the server refuses a request it cannot serve (400, 413, 431): the
// status line, "Content-Type: text/plain; charset=utf-8", "Connection: close", and the status code
// and text as the body.
std::string RefusalReply(int status);

}  // namespace platform::http
