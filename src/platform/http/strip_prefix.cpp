#include "platform/http/strip_prefix.h"

#include "platform/http/replies.h"

namespace platform::http {

Handler StripPrefix(std::string prefix, Handler next) {
  return [prefix = std::move(prefix), next = std::move(next)](ResponseWriter& w, Request& r) {
    if (!r.path.starts_with(prefix) || !(r.raw_path.empty() || r.raw_path.starts_with(prefix))) {
      NotFound(w);
      return;
    }
    Request stripped = r;
    stripped.path.erase(0, prefix.size());
    if (!stripped.raw_path.empty()) stripped.raw_path.erase(0, prefix.size());
    next(w, stripped);
  };
}

}  // namespace platform::http
