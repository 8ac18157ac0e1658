#include "kesgemini/kesgemini.h"

namespace kesgemini {

void StartServer(platform::WaitGroup& waitgroup) { waitgroup.Done(); }

}  // namespace kesgemini
