#include "keshttp/keshttp.h"

namespace keshttp {

void StartServer(platform::WaitGroup& waitgroup) { waitgroup.Done(); }

}  // namespace keshttp
