// Reading a request target into a Request's path fields. Pure function; safe from any thread.
#pragma once

#include <string_view>

#include "platform/http/request.h"

namespace platform::http {

// Sets `path`, `raw_path` and `raw_query` of `r` from `r.target`:
//   origin-form   "/" path ["?" query]
//   absolute-form scheme "://" authority [path] ["?" query]
//   asterisk-form "*"                   (path "*")
//   authority-form of CONNECT           (empty path)
// The path is percent-decoded; `raw_path` keeps the path as sent only when it differs from the
// standard escaping of the decoded path. False when the target has none of these forms or its path
// holds an invalid escape.
bool ParseRequestTarget(std::string_view method, Request& r);

}  // namespace platform::http
