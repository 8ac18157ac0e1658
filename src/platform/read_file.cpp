/*
 * Reads a file whole in binary mode through 4096-byte chunks; the unique_ptr closes it on every
 * return, and each failure names its step and errno's text.
 */
#include "platform/read_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace platform {

std::expected<std::string, Error> ReadFile(const std::string& path) {
  auto fail = [&path](const char* step) {
    return std::unexpected(Error{std::string(step) + " " + path + ": " + std::generic_category().message(errno)});
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail("open");
  std::string content;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) content.append(buffer, n);
  // fread returning 0 means either end of file or an error; ferror tells them apart.
  if (std::ferror(file.get())) return fail("read");
  return content;
}

}  // namespace platform
