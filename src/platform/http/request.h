// One HTTP request as a handler sees it. A plain value; each request is used by one task at a time.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

struct Request {
  std::string method;      // as sent; letter case kept
  std::string target;      // the request target as sent
  std::string path;        // the target's path, percent-decoded
  std::string raw_path;    // the path as the client escaped it, only when that differs from the
                           // standard escaping of `path` (e.g. "%2F" for "/"); else empty
  std::string raw_query;   // after the "?", still escaped; empty when there is none
  unsigned version = 11;   // 10 for HTTP/1.0, 11 for HTTP/1.1
  boost::beast::http::fields headers;
  std::string body;
  std::string remote_addr;  // the client's "host:port"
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
