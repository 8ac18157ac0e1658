// kestrino: publishes the posts of ./kestrino.db as a Gemini capsule and as a web site.
#include <malloc.h>

#include <thread>

#include "kesgemini/kesgemini.h"
#include "keshttp/keshttp.h"
#include "platform/wait_group.h"

int main() {
  // Each request frees its page right after sending it; without a high trim threshold glibc hands
  // that memory back to the kernel and takes it again on the next request, on every thread's arena.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  platform::WaitGroup waitgroup;
  waitgroup.Add(1);
  std::thread([&waitgroup] { kesgemini::StartServer(waitgroup); }).detach();
  waitgroup.Add(1);
  std::thread([&waitgroup] { keshttp::StartServer(waitgroup); }).detach();
  waitgroup.Wait();
}
