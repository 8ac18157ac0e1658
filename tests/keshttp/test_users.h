// Editor accounts for tests, hashed at bcrypt's lowest cost so that checks stay fast, with a helper
// that writes Basic credentials.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "keshttp/accounts.h"

namespace keshttp::testing_users {

inline constexpr std::string_view kQormPassword = "Test words for qorm *04";
inline constexpr std::string_view kPiluPassword = "Other:pass";

// qorm and pilu7 with the passwords above.
inline Users TestUsers() {
  return {
      {"qorm", "$2y$04$P7Buii3K6pklwMAKkYMOGeU76tUpyxBZplmRIefd3jmwjp3uh0W.i"},
      {"pilu7", "$2y$04$4IlAOO7cyR1gfW3HqwMQZeS.i.UX7WOzW0ZDBXmencILVSopwSTRG"},
  };
}

// "Basic " and `user`:`password` in base64.
inline std::string BasicAuthorization(std::string_view user, std::string_view password) {
  const std::string plain = std::string(user) + ":" + std::string(password);
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size()));
  encoded.resize(n);
  return "Basic " + encoded;
}

}  // namespace keshttp::testing_users
