// The read-only file tree built into the program: one directory, "static", holding "pen.js",
// "pen.css" and "markdown.js". Generated at build time (cmake/embed.cmake); immutable.
#pragma once

#include <span>

#include "platform/http/file_tree.h"

namespace keshttp {

extern const std::span<const platform::http::EmbeddedFile> staticFiles;

}  // namespace keshttp
