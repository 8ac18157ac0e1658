// The editor page: a fixed HTML5 form around one post's title, number and Gemtext body. Pure
// functions; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "database/post.h"

namespace keshttp {

// The text as the editor form shows it inside an attribute value or the textarea: NUL becomes
// U+FFFD, and " & ' + < > become &#34; &amp; &#39; &#43; &lt; &gt;.
std::string escapeFormValue(std::string_view text);

// The body as the editor shows it: one leading "{" removed, then one trailing "true}" removed; a
// NULL body is empty.
std::string editorBody(const database::Post& post);

// The whole editor page of `post`: its title in the "title" input, its number in the hidden "ID"
// input and editorBody in the "editor" textarea, each escaped by escapeFormValue. The page begins
// with "\n<!DOCTYPE html>" and ends with "</html>\n".
std::string editorHtml5Page(const database::Post& post);

}  // namespace keshttp
