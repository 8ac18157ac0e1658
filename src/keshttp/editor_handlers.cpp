/*
 * Serves the editor's routes: creating a post and redirecting to its editor, and showing or saving
 * one post's form. A GET, or any method other than "POST", renders the editor page; a POST reads
 * the form and, if both fields are present, writes them into the loaded post and redirects.
 */
#include "keshttp/editor_handlers.h"

#include <string>
#include <string_view>

#include "database/post.h"
#include "keshttp/editor.h"
#include "platform/error.h"
#include "platform/http/form.h"
#include "platform/http/replies.h"
#include "platform/number.h"

namespace keshttp {

namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

constexpr std::string_view kTitleField = "title";
constexpr std::string_view kBodyField = "editor";
// The one list both passed to ReadForm and checked field by field in save.
constexpr std::string_view kFormFields[] = {kTitleField, kBodyField};

// Every store or parse failure here becomes a 500 with the error's text.
void replyError(ResponseWriter& w, const platform::Error& e) {
  platform::http::ErrorReply(w, e.text, 500);
}

// Stores the submitted title and body into `post`, then sends the browser to the post's page. A
// form without both values would erase what it lacks, so it is refused and nothing is stored.
boost::asio::awaitable<void> save(ResponseWriter& w, Request& r, database::Post& post) {
  const platform::http::Form form = co_await platform::http::ReadForm(r, kFormFields);
  if (form.body_error) {
    platform::http::ErrorReply(w, form.body_error->text, 400);
    co_return;
  }
  // Checks every field before anything is changed, so a form lacking one field leaves the stored
  // post as it was.
  for (std::string_view field : kFormFields) {
    if (!form.Has(field)) {
      platform::http::ErrorReply(w, "missing form value " + platform::Quote(field), 400);
      co_return;
    }
  }
  post.GemtextContent = {std::string(form.Value(kBodyField)), true};
  post.Title = form.Value(kTitleField);
  // On a store failure the reply is 500 and there is no redirect.
  if (auto saved = database::UpdatePost(post); !saved) {
    replyError(w, saved.error());
    co_return;
  }
  // The path's postID text is used as written, not the parsed number; the slug is read from `post`
  // after UpdatePost has run.
  platform::http::Redirect(w, r, "/p/" + std::string(r.Var("postID")) + "/" + post.TitleSlug, 303);
}

}  // namespace

boost::asio::awaitable<void> editHandler(ResponseWriter& w, Request& r) {
  auto id = platform::ParseNumber(r.Var("postID"));
  if (!id) {
    replyError(w, id.error());
    co_return;
  }
  auto post = database::GetPost(*id);
  if (!post) {
    replyError(w, post.error());
    co_return;
  }
  // Compared exactly, so a request whose method is written "post" gets the page instead of a save.
  if (r.method == "POST") {
    co_await save(w, r, *post);
    co_return;
  }
  w.Write(editorHtml5Page(*post));
}

// No form is read; any method gets the new post and the redirect.
void newHandler(ResponseWriter& w, Request& r) {
  auto post = database::CreateNewPost();
  if (!post) return replyError(w, post.error());
  platform::http::Redirect(w, r, "/editor/e/" + std::to_string(post->ID), 303);
}

}  // namespace keshttp
