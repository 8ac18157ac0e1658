// Reading a whole file. Safe from any thread.
#pragma once

#include <expected>
#include <string>

#include "platform/error.h"

namespace platform {

// The bytes of the file at `path`; a failure gives "open <path>: <system text>" or
// "read <path>: <system text>".
std::expected<std::string, Error> ReadFile(const std::string& path);

}  // namespace platform
