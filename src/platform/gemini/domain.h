// A domain handler: the handler of the site served under the TLS server name, with its key pair.
// Built once before serving; shared read-only by every connection.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/gemini/request.h"
#include "platform/gemini/tls_context.h"

namespace platform::gemini {

struct DomainHandler {
  std::shared_ptr<TlsContext> tls;
  Handler handler;
  std::string handler_type;  // the handler's type, named in log entries ("handlerType")
};

// Loads the key pair from the PEM files (see LoadTlsContext) and joins it with `handler`; gives back
// the loader's error unchanged.
std::expected<DomainHandler, Error> MakeDomainHandler(std::string_view server_name,
                                                      const std::string& certificate_file,
                                                      const std::string& key_file, Handler handler);

}  // namespace platform::gemini
