// The reader of HTTP Basic credentials: the user name and password a request carries in its first
// "Authorization" header. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace platform::http {

struct BasicCredentials {
  std::string user;
  std::string password;
};

// Reads an "Authorization" value: "Basic" in any letter case and exactly one blank, then standard
// base64 with its padding (RFC 4648, section 4), nothing trimmed, decoding to "user:password" split
// at the first ":". Anything else, an undecodable text among it, gives no credentials.
std::optional<BasicCredentials> ParseBasicAuth(std::string_view authorization);

// The credentials of the request's first "Authorization" header; none without one.
std::optional<BasicCredentials> ReadBasicAuth(const Request& r);

}  // namespace platform::http
