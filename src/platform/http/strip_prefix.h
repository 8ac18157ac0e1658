// The prefix-stripping handler: passes a request on with a prefix removed from its path. The
// handler it returns holds only `prefix` and `next`; safe from any thread when `next` is.
#pragma once

#include <string>

#include "platform/http/handler.h"

namespace platform::http {

// A handler that removes `prefix` from the front of the request's decoded path and, separately, of
// its raw path, and passes the request with both shortened to `next`; once `next` has returned the
// request has its paths back, as it was. When the decoded path does not begin with `prefix`, or the raw path is set
// and does not (the client escaped a character of the prefix), it sends the not-found reply.
Handler StripPrefix(std::string prefix, Handler next);

}  // namespace platform::http
