// Constants that both sites show: the site's name and its Gemini host name (the Gemini site's TLS
// server name and the web pages' link to the capsule).
#pragma once

#include <string_view>

namespace database {

inline constexpr std::string_view SiteName = "TolmaRivna";
// Built in at build time (database/host/gemini_host.cpp, the CMake option KESTRINO_GEMINI_HOST).
extern const std::string_view GeminiHost;

}  // namespace database
