// A lenient URL reference parser for Gemini request lines, and the URL written out again.
// It follows the generic syntax (scheme, authority, path, query, fragment) and rejects only an invalid
// percent-escape, a control character, or a malformed host or port. Plain functions; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::gemini {

struct Url {
  std::string scheme;          // lower-cased; empty for a relative reference
  std::string opaque;          // what follows "scheme:" when it does not begin with "/"
  bool has_authority = false;  // the reference carried "//" and an authority
  bool has_userinfo = false;   // the authority carried "@", even with nothing before it
  std::string userinfo;        // before "@" in the authority, as given
  std::string host;            // as given, without the port; an IPv6 literal keeps its brackets
  std::string port;            // digits after the host's ":", as given
  bool has_port = false;       // a ":" followed the host, even with no digits
  std::string path;            // percent-decoded
  std::string raw_path;        // as given
  bool has_query = false;      // a "?" was present, even with nothing after it
  std::string query;           // after "?", as given (not decoded)
  bool has_fragment = false;
  std::string fragment;  // after "#", percent-decoded
  std::string raw_fragment;

  // The reference written out again: scheme, authority, path and fragment with the bytes that are not
  // allowed there percent-escaped, the query as given.
  std::string String() const;
};

// Parses `text` (already trimmed of white space) as a URL reference.
std::expected<Url, Error> ParseUrl(std::string_view text);

}  // namespace platform::gemini
