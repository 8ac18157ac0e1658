/*
 * Checks ResponseWriter, which builds a Gemini answer in memory. The header line (status, space,
 * meta, CRLF) goes out once, either through SetHeader or through the first Write, which sends code
 * 20 with the default meta. Body bytes are accepted only after a success code.
 */
#include "platform/gemini/response_writer.h"

#include <gtest/gtest.h>

namespace platform::gemini {
namespace {

TEST(ResponseWriterTest, SendsTheSuccessHeaderBeforeTheFirstBodyByte) {
  ResponseWriter w;
  EXPECT_EQ(w.Write("# a\n").value(), 4u);
  EXPECT_EQ(w.Write("b").value(), 1u);
  EXPECT_EQ(w.status(), "20");
  EXPECT_EQ(w.output(), "20 text/gemini; charset=utf-8\r\n# a\nb");
  // 31 is the header's length: 2 bytes for "20", 1 for the space, 26 for the meta and 2 for CRLF.
  EXPECT_EQ(w.header_size(), 31u);
}

TEST(ResponseWriterTest, WritesTheHeaderOnce) {
  ResponseWriter w;
  ASSERT_TRUE(w.SetHeader("51", "not found").has_value());
  auto again = w.SetHeader("42", "internal error");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, "gemini: header already written");
  auto body = w.Write("x");
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().text, "gemini: cannot write body without success code");
  EXPECT_EQ(w.output(), "51 not found\r\n");
}

TEST(ResponseWriterTest, FillsAnEmptySuccessMetaAndCutsLongMeta) {
  ResponseWriter success;
  success.SetHeader("20", "");
  EXPECT_EQ(success.output(), "20 text/gemini; charset=utf-8\r\n");

  ResponseWriter other;
  other.SetHeader("59", "");
  EXPECT_EQ(other.output(), "59 \r\n");

  ResponseWriter long_meta;
  long_meta.SetHeader("59", std::string(1024, 'm') + "cut");
  // The meta is cut to its first 1024 bytes, so "cut" is dropped.
  EXPECT_EQ(long_meta.output(), "59 " + std::string(1024, 'm') + "\r\n");

  // A code like "2x0" is not a success code: no body may follow it.
  ResponseWriter odd;
  odd.SetHeader("200", "ok");
  EXPECT_FALSE(odd.Write("x").has_value());
}

}  // namespace
}  // namespace platform::gemini
