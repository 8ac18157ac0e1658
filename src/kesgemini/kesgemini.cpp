/*
 * Builds the Gemini site's router and runs its TLS server on port 1965 for the host in GeminiHost.
 */
#include "kesgemini/kesgemini.h"

#include "database/site.h"
#include "kesgemini/handlers.h"
#include "platform/gemini/domain.h"
#include "platform/gemini/server.h"
#include "platform/log.h"

namespace kesgemini {

platform::gemini::Router newRouterA() {
  platform::gemini::Router routerA;
  routerA.AddRoute("/a/", archiveHandler);
  routerA.AddRoute("/y/{year}/", yearHandler);
  routerA.AddRoute("/y/{year}/m/{month}/", monthHandler);
  routerA.AddRoute("/p/{postID}/*", postHandler);
  // "/" is added last, so the more specific routes are tried first.
  routerA.AddRoute("/", indexHandler);
  return routerA;
}

void StartServer(platform::WaitGroup& waitgroup) {
  platform::DoneOnReturn done(waitgroup);

  auto domain =
      platform::gemini::MakeDomainHandler(database::GeminiHost, "server.crt", "server.key", newRouterA());
  if (!domain) platform::Fatal("error creating domain handler A:" + domain.error().text);
  // Serve returns only with an error, and Fatal then ends the process.
  platform::Fatal("error:" + platform::gemini::Serve("0.0.0.0:1965", std::move(*domain)).text);
}

}  // namespace kesgemini
