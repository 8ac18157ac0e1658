#include "keshttp/keshttp.h"

#include <memory>
#include <string>
#include <utility>

#include "keshttp/auth.h"
#include "keshttp/editor_handlers.h"
#include "keshttp/reader_handlers.h"
#include "keshttp/static_files.h"
#include "platform/http/cross_site.h"
#include "platform/http/file_server.h"
#include "platform/http/file_tree.h"
#include "platform/http/server.h"
#include "platform/http/strip_prefix.h"
#include "platform/log.h"

namespace keshttp {

namespace {

// The prefix has no space after the colon.
[[noreturn]] void fatal(const platform::Error& e) { platform::Fatal("error:" + e.text); }

}  // namespace

platform::http::Router NewRouter(Users users) {
  platform::http::Router router;
  // The file tree is cut to its "static" directory; when that fails the process ends before any
  // route exists.
  auto staticFS = platform::http::FileTree(staticFiles).Sub("static");
  if (!staticFS) fatal(staticFS.error());

  using platform::http::Plain;
  // StripPrefix removes "/static/", so "/static/pen.js" is looked up as "pen.js" inside the
  // "static" tree.
  router.HandlePrefix(
      "/static/", platform::http::StripPrefix("/static/", platform::http::FileServer(*staticFS)));
  router.Handle("/p/{postID}/{slug}", Plain(postHandler));
  router.Handle("/", Plain(indexHandler));
  router.Handle("/a/", Plain(archiveHandler));
  router.Handle("/y/{year}/", Plain(yearHandler));
  router.Handle("/y/{year}/m/{month}/", Plain(monthHandler));

  platform::http::Router& editorRouter = router.PrefixRouter("/editor/");
  // Browsers send an editor's cached credentials whichever site's page makes the request.
  editorRouter.Use(platform::http::RefuseCrossSite);
  // One PasswordChecks for every editor request: the lambda keeps a copy of the shared pointer, so
  // the waiting queues and the remembered checks are shared across requests.
  auto checks = std::make_shared<PasswordChecks>(std::move(users));
  editorRouter.Use([checks](platform::http::Handler next) {
    return basicAuthMiddleware(checks, std::move(next));
  });
  // editHandler is a coroutine and is registered directly; the plain functions go through Plain.
  editorRouter.Handle("/e/{postID}", editHandler);
  editorRouter.Handle("/n/", Plain(newHandler));
  return router;
}

Users LoadEditorAccounts(const std::string& path) {
  auto accounts = LoadUsers(path);
  // An unreadable file gives an empty account list, so the server still starts and the reader
  // pages still work.
  if (!accounts) {
    platform::Log("editor accounts: " + accounts.error().text +
                  "; every editor request is refused");
    return {};
  }
  for (const platform::Error& skipped : accounts->skipped) {
    platform::Log("editor accounts: " + skipped.text + "; the line is skipped");
  }
  // Reached also when every line was skipped, after one log line per skipped line.
  if (accounts->users.empty()) {
    platform::Log("editor accounts: " + path +
                  " holds no account; every editor request is refused");
  }
  return std::move(accounts->users);
}

void Serve(std::string_view address) {
  // Accounts are read once, before listening; a change to the file is seen only after a restart.
  auto server = platform::http::Server::Listen(address, NewRouter(LoadEditorAccounts(kUsersFile)));
  if (!server) fatal(server.error());
  // Whatever Serve returns is passed to fatal, so this line never returns.
  fatal(server->Serve());
}

void StartServer(platform::WaitGroup& waitgroup) {
  // Marks the wait group done when this function's scope ends.
  platform::DoneOnReturn done(waitgroup);
  Serve(":8018");
}

}  // namespace keshttp
