#include "keshttp/keshttp.h"

#include <memory>
#include <string>
#include <utility>

#include "keshttp/auth.h"
#include "keshttp/editor_handlers.h"
#include "keshttp/reader_handlers.h"
#include "keshttp/static_files.h"
#include "platform/http/file_server.h"
#include "platform/http/file_tree.h"
#include "platform/http/server.h"
#include "platform/http/strip_prefix.h"
#include "platform/log.h"

namespace keshttp {

namespace {

[[noreturn]] void fatal(const platform::Error& e) { platform::Fatal("error:" + e.text); }

}  // namespace

platform::http::Router NewRouter(Users users) {
  platform::http::Router router;
  auto staticFS = platform::http::FileTree(staticFiles).Sub("static");
  if (!staticFS) fatal(staticFS.error());

  router.HandlePrefix(
      "/static/", platform::http::StripPrefix("/static/", platform::http::FileServer(*staticFS)));
  router.Handle("/p/{postID}/{slug}", postHandler);
  router.Handle("/", indexHandler);
  router.Handle("/a/", archiveHandler);
  router.Handle("/y/{year}/", yearHandler);
  router.Handle("/y/{year}/m/{month}/", monthHandler);

  platform::http::Router& editorRouter = router.PrefixRouter("/editor/");
  auto accounts = std::make_shared<const Users>(std::move(users));
  editorRouter.Use([accounts](platform::http::Handler next) {
    return basicAuthMiddleware(accounts, std::move(next));
  });
  editorRouter.Handle("/e/{postID}", editHandler);
  editorRouter.Handle("/n/", newHandler);
  return router;
}

void Serve(std::string_view address) {
  auto users = LoadUsers(kUsersFile);
  if (!users) {
    platform::Log("editor accounts: " + users.error().text + "; every editor request is refused");
  }
  auto server = platform::http::Server::Listen(address, NewRouter(users.value_or(Users{})));
  if (!server) fatal(server.error());
  fatal(server->Serve());
}

void StartServer(platform::WaitGroup& waitgroup) {
  platform::DoneOnReturn done(waitgroup);
  Serve(":8018");
}

}  // namespace keshttp
