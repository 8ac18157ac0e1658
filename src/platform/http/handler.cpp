/*
 * Adapts a synchronous handler to the coroutine form; each call runs it fully, then finishes
 * without suspending.
 */
#include "platform/http/handler.h"

namespace platform::http {
namespace {

boost::asio::awaitable<void> RunPlain(const PlainHandler& plain, ResponseWriter& w, Request& r) {
  plain(w, r);
  co_return;
}

}  // namespace

Handler Plain(PlainHandler plain) {
  return [plain = std::move(plain)](ResponseWriter& w, Request& r) { return RunPlain(plain, w, r); };
}

}  // namespace platform::http
