#include "keshttp/accounts.h"

#include <crypt.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "platform/read_file.h"

namespace keshttp {
namespace {

constexpr std::string_view kSkippedHash = "not a bcrypt hash ($2a$, $2b$ or $2y$)";

bool IsBcryptChar(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

// The cost of a bcrypt hash: the two digits after its "$2x$".
std::string_view Cost(std::string_view hash) { return hash.substr(4, 2); }

// bcrypt-hash = "$2" ("a" / "b" / "y") "$" cost "$" 53bcrypt-char
// cost        = 2DIGIT, from "04" to "31"
// bcrypt-char = "." / "/" / ALPHA / DIGIT
bool IsBcryptHash(std::string_view hash) {
  if (hash.size() != 60) return false;
  if (!hash.starts_with("$2a$") && !hash.starts_with("$2b$") && !hash.starts_with("$2y$")) {
    return false;
  }
  const std::string_view cost = Cost(hash);
  const bool digits = std::ranges::all_of(cost, [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || cost < "04" || cost > "31") return false;
  return hash[6] == '$' && std::ranges::all_of(hash.substr(7), IsBcryptChar);
}

// Why `line` gives no account, or empty when it is "name:hash" with a bcrypt hash.
std::string_view Fault(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "no \":\"";
  if (colon == 0) return "empty user name";
  if (!IsBcryptHash(line.substr(colon + 1))) return kSkippedHash;
  return {};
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
    if (const std::string_view fault = Fault(line); !fault.empty()) {
      accounts.skipped.push_back({"line " + std::to_string(number) + ": " + std::string(fault)});
      continue;
    }
    const size_t colon = line.find(':');
    accounts.users.emplace(line.substr(0, colon), line.substr(colon + 1));
  }
  return accounts;
}

std::expected<Accounts, platform::Error> LoadUsers(const std::string& path) {
  const auto text = platform::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  Accounts accounts = ParseUsers(*text);
  for (platform::Error& skipped : accounts.skipped) skipped.text.insert(0, path + ": ");
  return accounts;
}

const std::string& StandInHash(const Users& users) {
  return std::ranges::max_element(users, {}, [](const auto& account) {
           return Cost(account.second);
         })->second;
}

bool CheckPassword(const Users& users, std::string_view user, std::string_view password) {
  if (users.empty() || password.size() > kPasswordLimit) return false;
  // The stand-in is looked up for every name, so known and unknown names take the same steps.
  const std::string& stand_in = StandInHash(users);
  auto account = users.find(user);
  const bool known = account != users.end();
  const std::string& hash = known ? account->second : stand_in;
  std::string phrase(password);
  const bool matches = HashMatches(phrase, hash);
  explicit_bzero(phrase.data(), phrase.size());
  return known && matches && password.find('\0') == std::string_view::npos;
}

}  // namespace keshttp
