// The form reader: the values of form fields that a request carries in its query and, for POST, PUT
// and PATCH, in a URL-encoded or multipart body, which it reads. The caller names the fields it
// reads, and only their first values are kept, so what a request costs stays within its size.
// Safe from any thread; each request is read by one task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/request.h"

namespace platform::http {

// A URL-encoded body longer than this gives no values.
inline constexpr std::size_t kUrlEncodedFormLimit = std::size_t{10} << 20;
// A multipart body whose value fields (names, values and part headers) come to more than this gives
// no values.
inline constexpr std::size_t kMultipartFormAllowance = std::size_t{32} << 20;
// A multipart body longer than this, file parts included, gives no values.
inline constexpr std::size_t kMultipartBodyLimit = std::size_t{64} << 20;

struct Form {
  std::map<std::string, std::string, std::less<>> values;  // the first value of each field found
  std::optional<platform::Error> body_error;  // why the body was refused; then it gave no values

  // Whether the field was found in the query or the body.
  bool Has(std::string_view name) const { return values.contains(name); }
  // The field's first value; the empty text when it was not found.
  std::string_view Value(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? std::string_view() : std::string_view(it->second);
  }
};

// Reads the fields `names` of the request, once, reading its body when it has form fields:
// - the query: pairs separated by "&", name and value split at the first "=", "+" read as a blank
//   and %XX escapes decoded; a pair with a bad escape is left out;
// - the body, for the methods "POST", "PUT" and "PATCH" only, by its Content-Type (a missing one
//   counts as application/octet-stream, which has no fields):
//   application/x-www-form-urlencoded: read as the query is; its values come before the query's;
//   multipart/form-data (a boundary of 1 to 70 characters): parts with a Content-Disposition of
//   form-data and a name; file parts (those with a filename) are skipped; part contents are taken
//   as sent, whatever Content-Transfer-Encoding they name; its values come after the query's.
// A body over its limit, one that cannot be read, or a multipart body that cannot be parsed, is
// refused: `body_error` says why and only the query's values count. `names` must outlive the task.
boost::asio::awaitable<Form> ReadForm(Request& r, std::span<const std::string_view> names);

}  // namespace platform::http
