// Escaping of text for HTML content and attribute values. Pure function; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// `text` with & < > " ' written as &amp; &lt; &gt; &#34; &#39;.
std::string EscapeHtml(std::string_view text);

}  // namespace platform::http
