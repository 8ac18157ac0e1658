// One HTTP request as a handler sees it. A plain value; each request is used by one task at a time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/http/fields.h"

namespace platform::http {

// The text of the error for a body longer than the reader was allowed to read.
inline constexpr std::string_view kBodyTooLarge = "http: request body too large";

// Reads the body of the request it belongs to, whole, once: at most `limit` bytes (a longer body
// fails with kBodyTooLarge), or the empty text when there is none or it was read before. A failure
// to read gives the network's error text.
using BodyReader =
    std::function<boost::asio::awaitable<std::expected<std::string, Error>>(std::size_t limit)>;

struct Request {
  std::string method;      // as sent; letter case kept
  std::string target;      // the request target as sent
  std::string path;        // the target's path, percent-decoded
  std::string raw_path;    // the path as the client escaped it, only when that differs from the
                           // standard escaping of `path` (e.g. "%2F" for "/"); else empty
  std::string raw_query;   // after the "?", still escaped; empty when there is none
  unsigned version = 11;   // 10 for HTTP/1.0, 11 for HTTP/1.1
  Fields headers;
  // The body is read only when a handler asks for it; unset means there is none.
  BodyReader read_body;
  std::string remote_addr;  // the client's "host:port"
  // Whether the client has closed or reset the connection, so that no reply can reach it. Safe to
  // call from any thread while the request is served; unset outside a server.
  std::function<bool()> client_gone;
  std::vector<std::pair<std::string, std::string>> vars;  // route variables, set by the router

  // The value of the route variable `name`, or the empty text.
  std::string_view Var(std::string_view name) const {
    for (const auto& [key, value] : vars) {
      if (key == name) return value;
    }
    return {};
  }
};

}  // namespace platform::http
