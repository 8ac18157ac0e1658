// The web site's server function, and the router and serving function it is made of. The router is
// built before serving and only read afterwards; it serves any number of requests at once.
#pragma once

#include <string>
#include <string_view>

#include "keshttp/accounts.h"
#include "platform/http/router.h"
#include "platform/wait_group.h"

namespace keshttp {

// The editor accounts' file, in the working directory.
inline constexpr const char* kUsersFile = "editors.htpasswd";

// The site's routes in their order of matching: "/static/" (the static editor files), then the
// reader pages "/p/{postID}/{slug}", "/", "/a/", "/y/{year}/" and "/y/{year}/m/{month}/", then the
// prefix "/editor/" whose sub-router serves "/e/{postID}" and "/n/" behind RefuseCrossSite and then
// basicAuthMiddleware over `users` (with no accounts, every editor request is refused). Ends the
// process with a fatal line when the static tree cannot be selected.
platform::http::Router NewRouter(Users users = {});

// The editor accounts of the htpasswd file at `path`. Each line of the file that gives no account
// is named by one line on standard error; when no account results (the file cannot be read, or
// holds none), one more line there says why every editor request will be refused.
Users LoadEditorAccounts(const std::string& path);

// Reads the editor accounts from kUsersFile (LoadEditorAccounts), then serves the site's router
// over HTTP on `address` ("host:port"; an empty host is every local address) for as long as the
// process lives. A failure to listen or to serve ends the process with the fatal line "error:" and
// the error's text. It would return only if serving ended without an error, which the server never
// reports.
void Serve(std::string_view address);

// Serves the site on ":8018"; marks one member of `waitgroup` done if it returns.
void StartServer(platform::WaitGroup& waitgroup);

}  // namespace keshttp
