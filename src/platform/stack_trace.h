// The text of a stack trace, as the web server logs it with an aborted request. Taking a trace
// (boost::stacktrace::stacktrace) keeps only return addresses and is cheap; the text needs the
// program's symbols, which are read once for the whole process and kept, not once per thread: a burst
// of failures on many threads costs one symbol table. Safe from any thread; a blocking call, since the
// first one reads the symbols and the others wait their turn.
#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>

#include <string>

namespace platform {

// One frame a line.
std::string TraceText(const boost::stacktrace::stacktrace& trace);

}  // namespace platform
