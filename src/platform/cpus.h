// How many threads a server's pool should run: the CPUs this process may run on.
#pragma once

namespace platform {

// The CPUs of the process's affinity mask (what taskset or a container allows), at least 1.
unsigned UsableCpus();

}  // namespace platform
