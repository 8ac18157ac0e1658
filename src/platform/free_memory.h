// Giving the memory that the allocator holds free back to the system. glibc keeps what a thread frees
// in that thread's arena for reuse, scattered among what stays in use, so after a burst of work the
// process keeps its peak size; a call here returns the free pages of every arena. Safe from any
// thread; it walks every arena under its lock, so call it when a burst has ended, not per request.
#pragma once

namespace platform {

void GiveBackFreeMemory();

}  // namespace platform
