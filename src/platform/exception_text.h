// The text of a caught failure, as the logs show it. Safe from any thread.
#pragma once

#include <exception>
#include <string>

namespace platform {

// what() of a std::exception; "unknown failure" for anything else thrown. In a catch block pass
// std::current_exception().
std::string ExceptionText(std::exception_ptr failure);

}  // namespace platform
