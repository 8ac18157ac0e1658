// kestrino: publishes the posts of ./kestrino.db as a Gemini capsule and as a web site.
#include <thread>

#include "kesgemini/kesgemini.h"
#include "keshttp/keshttp.h"
#include "platform/wait_group.h"

int main() {
  platform::WaitGroup waitgroup;
  waitgroup.Add(1);
  std::thread([&waitgroup] { kesgemini::StartServer(waitgroup); }).detach();
  waitgroup.Add(1);
  std::thread([&waitgroup] { keshttp::StartServer(waitgroup); }).detach();
  waitgroup.Wait();
}
