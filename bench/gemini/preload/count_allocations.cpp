// An LD_PRELOAD library for the Gemini benchmark: counts the calls that allocate (malloc, calloc,
// realloc of a null pointer, the aligned forms; operator new comes through malloc) and the frees of
// the process it is loaded into. Signal SIGUSR2 writes "allocations=N frees=M" and a line feed to
// standard error. Built by run.sh: g++ -O2 -shared -fPIC.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> frees{0};

void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// Appends the decimal digits of `n`; async-signal-safe.
char* Append(char* out, uint64_t n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* Append(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

void Report(int) {
  char line[80];
  char* end = Append(line, "allocations=");
  end = Append(end, allocations.load(std::memory_order_relaxed));
  end = Append(end, " frees=");
  end = Append(end, frees.load(std::memory_order_relaxed));
  *end++ = '\n';
  (void)!write(2, line, static_cast<size_t>(end - line));
}

[[gnu::constructor]] void Install() { signal(SIGUSR2, Report); }

}  // namespace

extern "C" {

void* malloc(size_t size) {
  Count(allocations);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  Count(allocations);
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
  if (p == nullptr) Count(allocations);
  return __libc_realloc(p, size);
}

void free(void* p) {
  if (p != nullptr) Count(frees);
  __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
  Count(allocations);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"
