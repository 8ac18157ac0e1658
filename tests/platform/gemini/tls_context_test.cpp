/*
 * Checks LoadTlsContext, which loads a PEM certificate chain and private key for one host name
 * and, when it cannot, gives error text naming the file and the cause. Also checks ServerNameOf,
 * which reads the host name from the raw bytes of a TLS server_name extension and gives nothing
 * for any malformed case shown.
 */
#include "platform/gemini/tls_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "support/certificate.h"
#include "support/temp_dir.h"

namespace platform::gemini {
namespace {

TEST(TlsContextTest, NamesWhatKeepsTheKeyPairFromLoading) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate("localhost");
  auto other = testing_support::MakeCertificate("localhost");
  // The second certificate rides along as chain; good.key matches only the first, so loading pairs
  // the key with the leaf.
  dir.WriteFile("good.crt", pem.certificate + other.certificate);  // a chain certificate may follow
  dir.WriteFile("good.key", pem.key);
  dir.WriteFile("other.key", other.key);
  dir.WriteFile("locked.key", testing_support::EncryptKey(pem.key, "secret"));
  dir.WriteFile("text.crt", "not PEM at all\n");

  EXPECT_TRUE(LoadTlsContext("localhost", "good.crt", "good.key").has_value());
  struct Case {
    std::string certificate;
    std::string key;
    std::string error;
  } cases[] = {
      {"server.crt", "good.key", "open server.crt: No such file or directory"},
      {"good.crt", "server.key", "open server.key: No such file or directory"},
      {"text.crt", "good.key", "gemini: no certificate in text.crt"},
      {"good.crt", "good.crt", "gemini: no private key in good.crt"},
      {"good.crt", "other.key", "gemini: private key does not match certificate"},
      {"good.crt", "locked.key", "gemini: private key in locked.key needs a pass phrase"},
  };
  for (const Case& c : cases) {
    auto loaded = LoadTlsContext("localhost", c.certificate, c.key);
    ASSERT_FALSE(loaded.has_value()) << c.error;
    EXPECT_EQ(loaded.error().text, c.error);
  }
}

// The bytes follow the extension's layout: a 2-byte list length, then entries of a 1-byte type (0
// for a host name), a 2-byte length and the name. In {0,6,0,0,3,'a','.','b'} the list length 6
// covers the type, the length 3 and "a.b", and only the first entry is read.
TEST(TlsContextTest, ReadsTheHostNameOfAServerNameExtension) {
  using Bytes = std::vector<unsigned char>;
  struct Case {
    Bytes extension;
    std::optional<std::string_view> name;
    std::string why;
  } cases[] = {
      {{0, 6, 0, 0, 3, 'a', '.', 'b'}, "a.b", "one host name"},
      {{0, 9, 0, 0, 1, 'a', 0, 0, 2, 'b', 'c'}, "a", "the first of two entries"},
      {{}, std::nullopt, "empty"},
      {{0, 4, 0, 0, 1}, std::nullopt, "list length beyond the extension"},
      {{0, 3, 0, 0, 0}, std::nullopt, "empty name"},
      {{0, 4, 0, 0, 9, 'a'}, std::nullopt, "name length beyond the list"},
      {{0, 4, 1, 0, 1, 'a'}, std::nullopt, "not a host name"},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerNameOf(c.extension), c.name) << c.why;
}

}  // namespace
}  // namespace platform::gemini
