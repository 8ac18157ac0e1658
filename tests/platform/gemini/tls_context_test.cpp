#include "platform/gemini/tls_context.h"

#include <gtest/gtest.h>

#include "support/certificate.h"
#include "support/temp_dir.h"

namespace platform::gemini {
namespace {

TEST(TlsContextTest, NamesWhatKeepsTheKeyPairFromLoading) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate("localhost");
  auto other = testing_support::MakeCertificate("localhost");
  dir.WriteFile("good.crt", pem.certificate + other.certificate);  // a chain certificate may follow
  dir.WriteFile("good.key", pem.key);
  dir.WriteFile("other.key", other.key);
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
  };
  for (const Case& c : cases) {
    auto loaded = LoadTlsContext("localhost", c.certificate, c.key);
    ASSERT_FALSE(loaded.has_value()) << c.error;
    EXPECT_EQ(loaded.error().text, c.error);
  }
}

}  // namespace
}  // namespace platform::gemini
