// The page template of the reader pages: a fixed HTML5 frame around one trusted HTML fragment.
// Pure function; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace keshttp {

// The whole page: the frame's text before the insertion point, `html` unchanged (it is trusted
// HTML, never escaped or interpreted), and the frame's text after it. The page begins with
// "\n<!DOCTYPE html>" and ends with "</html>\n".
std::string html5Page(std::string_view html);

}  // namespace keshttp
