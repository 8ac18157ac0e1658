// Constants that both sites show: the site's name and its Gemini host name (the Gemini site's TLS
// server name and the web pages' link to the capsule).
#pragma once

#include <string_view>

namespace database {

inline constexpr std::string_view SiteName = "TolmaRivna";
inline constexpr std::string_view GeminiHost = "localhost";

}  // namespace database
