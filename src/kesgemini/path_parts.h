// The numbered parts of a request path split at every "/": "/y/2023/m/11/" has the parts "", "y",
// "2023", "m", "11", "". Plain functions; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace kesgemini {

// Part `index` of `path`, or the empty text when the path has fewer parts.
std::string_view PathPart(std::string_view path, size_t index);

}  // namespace kesgemini
