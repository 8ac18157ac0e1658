#include "platform/stack_trace.h"

#include <boost/stacktrace.hpp>

#include <mutex>

#include "platform/loops.h"

namespace platform {

std::string TraceText(const boost::stacktrace::stacktrace& trace) {
  // The build keeps one symbol table for the process (BOOST_STACKTRACE_BACKTRACE_FORCE_STATIC), made
  // for use by one thread at a time.
  static std::mutex symbols;
  BlockingCall waiting;
  std::lock_guard lock(symbols);
  return boost::stacktrace::to_string(trace);
}

}  // namespace platform
