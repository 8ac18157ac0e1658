// The site's server function.
#pragma once

#include "platform/wait_group.h"

namespace kesgemini {

// Serves the site for the life of the process; marks one member of `waitgroup` done if it returns.
void StartServer(platform::WaitGroup& waitgroup);

}  // namespace kesgemini
