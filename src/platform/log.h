// The standard logger: one line on standard error, prefixed with the local date and time
// ("2023/11/27 20:01:41 text"). Safe to call from any thread; lines never interleave.
#pragma once

#include <string_view>

namespace platform {

// Writes `text` as one entry; a line feed is added unless the text ends with one.
void Log(std::string_view text);

// Logs `text` as Log does, then ends the process at once with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace platform
