// The Gemini site: its router and its server function.
#pragma once

#include "platform/gemini/router.h"
#include "platform/wait_group.h"

namespace kesgemini {

// routerA: "/a/", "/y/{year}/", "/y/{year}/m/{month}/", "/p/{postID}/*" and "/", tried in this order.
platform::gemini::Router newRouterA();

// Serves the site over TLS on "0.0.0.0:1965" with "server.crt" and "server.key" from the working
// directory, for the life of the process. A key pair that cannot be loaded or a port that cannot be
// opened ends the process with a fatal line and exit status 1. Marks one member of `waitgroup` done
// if it returns.
void StartServer(platform::WaitGroup& waitgroup);

}  // namespace kesgemini
