#include "keshttp/keshttp.h"

#include <string>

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

platform::http::Router NewRouter() {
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
  return router;
}

void Serve(std::string_view address) {
  auto server = platform::http::Server::Listen(address, NewRouter());
  if (!server) fatal(server.error());
  fatal(server->Serve());
}

void StartServer(platform::WaitGroup& waitgroup) {
  platform::DoneOnReturn done(waitgroup);
  Serve(":8018");
}

}  // namespace keshttp
