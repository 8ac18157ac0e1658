// The mark of a failure that carries the stack trace of where it was raised. When such a failure
// aborts a request, the HTTP server logs this trace; for any other failure it takes one where it
// catches it. An exception type derives from this besides its std::exception base.
#pragma once

#include <string>

namespace platform {

class TracedError {
 public:
  virtual ~TracedError() = default;
  // The trace, one frame a line.
  virtual std::string trace() const = 0;
};

}  // namespace platform
