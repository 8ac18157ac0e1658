/*
 * Joins the loaded TLS context with the handler, and names the handler in logs by the demangled
 * type of the callable that the std::function holds.
 */
#include "platform/gemini/domain.h"

#include <cxxabi.h>

#include <cstdlib>

namespace platform::gemini {

namespace {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the result is released with std::free; a
  // status of 0 means success.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  // Falls back to the mangled name when demangling fails.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

std::expected<DomainHandler, Error> MakeDomainHandler(std::string_view server_name,
                                                      const std::string& certificate_file,
                                                      const std::string& key_file, Handler handler) {
  auto tls = LoadTlsContext(server_name, certificate_file, key_file);
  if (!tls) return std::unexpected(tls.error());
  std::string type = TypeName(handler.target_type());
  return DomainHandler{
      .tls = std::move(*tls), .handler = std::move(handler), .handler_type = std::move(type)};
}

}  // namespace platform::gemini
