// kestrino: publishes the posts of ./kestrino.db as a Gemini capsule and as a web site.
#include <malloc.h>

#include <thread>

#include "kesgemini/kesgemini.h"
#include "keshttp/keshttp.h"
#include "platform/wait_group.h"

int main() {
  // Each request frees its page right after sending it. Under glibc's default trim threshold
  // (128 KiB, raised only by blocks it had to map) an arena's top goes back to the kernel and is
  // faulted in again, page by page, on the next requests: with 256 connections a fault every ten
  // requests and an eighth of the throughput. 1 MiB keeps that memory in steady use, yet is small
  // enough that the arenas of the threads that served a burst of hand-offs give theirs back.
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  platform::WaitGroup waitgroup;
  waitgroup.Add(1);
  std::thread([&waitgroup] { kesgemini::StartServer(waitgroup); }).detach();
  waitgroup.Add(1);
  std::thread([&waitgroup] { keshttp::StartServer(waitgroup); }).detach();
  waitgroup.Wait();
}
