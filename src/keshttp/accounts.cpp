#include "keshttp/accounts.h"

#include <crypt.h>
#include <string.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace keshttp {
namespace {

constexpr size_t kBcryptHashSize = 60;

bool IsBcryptHash(std::string_view hash) {
  if (hash.size() != kBcryptHashSize) return false;
  if (!hash.starts_with("$2y$") && !hash.starts_with("$2b$")) return false;
  return crypt_checksalt(std::string(hash).c_str()) == CRYPT_SALT_OK;
}

// Why `line` gives no account, or null when it is "name:hash" with a bcrypt hash.
const char* Fault(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "no \":\"";
  if (!IsBcryptHash(line.substr(colon + 1))) return "not a bcrypt hash ($2y$ or $2b$)";
  return nullptr;
}

// Equal texts, found without stopping at the first difference.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

// crypt_rn's output for `password` under the settings of `hash` equals `hash`.
bool HashMatches(const std::string& password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
  const bool same = computed != nullptr && SameText(computed, hash);
  explicit_bzero(data.get(), sizeof *data);
  return same;
}

}  // namespace

Accounts ParseUsers(std::string_view text) {
  Accounts accounts;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (const char* fault = Fault(line)) {
      accounts.skipped.push_back({"line " + std::to_string(number) + ": " + fault});
      continue;
    }
    const size_t colon = line.find(':');
    accounts.users.emplace(line.substr(0, colon), line.substr(colon + 1));
  }
  return accounts;
}

std::expected<Accounts, platform::Error> LoadUsers(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::unexpected(platform::Error{"open " + path + ": " + strerror(errno)});
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file.get())) > 0;) text.append(buf, n);
  if (std::ferror(file.get())) {
    return std::unexpected(platform::Error{"read " + path + ": " + strerror(errno)});
  }
  Accounts accounts = ParseUsers(text);
  for (platform::Error& skipped : accounts.skipped) skipped.text.insert(0, path + ": ");
  return accounts;
}

bool CheckPassword(const Users& users, std::string_view user, std::string_view password) {
  if (users.empty() || password.size() > kPasswordLimit) return false;
  auto account = users.find(user);
  const bool known = account != users.end();
  const std::string& hash = known ? account->second : users.begin()->second;
  std::string phrase(password);
  const bool matches = HashMatches(phrase, hash);
  explicit_bzero(phrase.data(), phrase.size());
  return known && matches && password.find('\0') == std::string_view::npos;
}

}  // namespace keshttp
