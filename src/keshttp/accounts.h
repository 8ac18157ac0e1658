// The editor accounts: user names with the bcrypt hashes of their passwords, read from an htpasswd
// file. A table is built before serving and only read afterwards, so any number of threads may
// check passwords against it at once.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace keshttp {

// User name → bcrypt hash ("$2a$", "$2b$" or "$2y$", a cost from 04 to 31, 60 characters).
using Users = std::map<std::string, std::string, std::less<>>;

// The accounts of an htpasswd text, and why each line that gave none was skipped.
struct Accounts {
  Users users;
  std::vector<platform::Error> skipped;  // "line N: " and the reason, in the order of the lines
};

// The accounts of htpasswd text: one "name:hash" line each (a trailing carriage return dropped),
// empty lines skipped, the first line of a name counting. A line without ":", with an empty name
// or with a hash that is not a well-formed bcrypt hash is skipped, so no account is ever checked
// against a weaker or broken hash; the others count.
Accounts ParseUsers(std::string_view text);

// The accounts of the htpasswd file at `path`, its name heading the reasons of skipped lines; an
// error when it cannot be read.
std::expected<Accounts, platform::Error> LoadUsers(const std::string& path);

// The longest password that passes: bcrypt reads no more bytes than this, so a longer one would
// pass whatever followed them.
inline constexpr std::size_t kPasswordLimit = 72;

// The hash a name that is no account is checked against: that of the account with the highest
// cost, so a refusal of an unknown name takes as long as the slowest known one's. `users` is not
// empty.
const std::string& StandInHash(const Users& users);

// Whether `password` is the password of the account `user`: its bcrypt hash equals the stored one,
// compared in constant time. A name that is no account never passes, yet a password is hashed all
// the same (against StandInHash), so the time taken tells no names. A password longer than
// kPasswordLimit never passes, nor one holding a NUL byte, since bcrypt would read it only up to
// that byte.
bool CheckPassword(const Users& users, std::string_view user, std::string_view password);

}  // namespace keshttp
