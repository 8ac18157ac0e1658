#include "platform/free_memory.h"

#include <malloc.h>

namespace platform {

void GiveBackFreeMemory() {
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer, whose allocator replaces glibc's, glibc's arenas were never set up, and
  // setting them up from several threads at once would break them.
  malloc_trim(0);
#endif
}

}  // namespace platform
