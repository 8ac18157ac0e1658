/*
 * Implements TempDir by creating a uniquely named directory under the system temp path, making it
 * the process's working directory, and on destruction going back to the earlier directory and then
 * deleting the tree.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrino-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a mutable string
  // passed through data().
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

// The error_code overloads keep the destructor from throwing.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << content;
}

}  // namespace testing_support
