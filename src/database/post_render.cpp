// The two documents of a post: its Gemtext page (Gemini site) and its HTML fragment (web site).
#include <string>
#include <string_view>

#include "database/gemtext_html.h"
#include "database/post.h"

namespace database {

namespace {

// A NULL body renders as the empty text.
std::string_view Body(const NullString& content) {
  return content.Valid ? std::string_view(content.String) : std::string_view{};
}

}  // namespace

std::string Post::GemtextPage() const {
  const std::string_view body = Body(GemtextContent);
  std::string page;
  page.reserve(Title.size() + body.size() + Date.size() + 6);
  page.append("# ").append(Title).append("\n\n").append(body).append("\n\n").append(Date);
  return page;
}

std::string Post::HTMLPage() const { return GemtextToHTML(ID, Title, Body(GemtextContent)); }

}  // namespace database
