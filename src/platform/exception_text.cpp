/*
 * Rethrows the stored failure to read its what(), or gives a fixed text for non-std exceptions.
 */
#include "platform/exception_text.h"

namespace platform {

std::string ExceptionText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace platform
