// The error value of every fallible operation: the error's text exactly as readers will see it.
#pragma once

#include <string>

namespace platform {

struct Error {
  std::string text;
};

}  // namespace platform
