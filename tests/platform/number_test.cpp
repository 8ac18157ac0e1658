/*
 * Checks ParseNumber and Quote through tables. ParseNumber accepts one optional sign followed by
 * decimal digits, leading zeros included, across the full int64_t range. On other input it returns
 * an error naming the function, the quoted input and the reason. Quote wraps text in double
 * quotes. It escapes quotes, backslashes, control bytes, non-printable code points and bytes that
 * do not form valid UTF-8.
 */
#include "platform/number.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(NumberTest, ParsesSignedDecimalNumbers) {
  struct Case {
    const char* text;
    // The bounds cases need the sign handled together with the digits: 9223372036854775808 alone
    // is out of range, yet with a minus sign it is INT64_MIN.
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"2023", 2023},
      {"+2023", 2023},
      {"02023", 2023},
      {"-1", -1},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    auto got = ParseNumber(c.text);
    // ASSERT stops at the first failing case so that a missing value is never dereferenced on the
    // next line.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.value) << c.text;
  }
}

TEST(NumberTest, RefusesWhatIsNotANumberInTheRange) {
  struct Case {
    std::string text;
    // Syntax is judged before range: "99999999999999999999x" would overflow, but it reports
    // invalid syntax because of its trailing letter.
    std::string error;
  } cases[] = {
      {"", "ParseNumber: parsing \"\": invalid syntax"},
      {"+", "ParseNumber: parsing \"+\": invalid syntax"},
      {"p", "ParseNumber: parsing \"p\": invalid syntax"},
      {" 1", "ParseNumber: parsing \" 1\": invalid syntax"},
      {"1_000", "ParseNumber: parsing \"1_000\": invalid syntax"},
      {"0x10", "ParseNumber: parsing \"0x10\": invalid syntax"},
      {"+-1", "ParseNumber: parsing \"+-1\": invalid syntax"},
      {"9223372036854775808", "ParseNumber: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", "ParseNumber: parsing \"-9223372036854775809\": value out of range"},
      {"99999999999999999999x", "ParseNumber: parsing \"99999999999999999999x\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto got = ParseNumber(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().text, c.error);
  }
}

TEST(NumberTest, QuoteEscapesWhatIsNotPrintable) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r", "\"\\n\\t\\r\""},
      {std::string("\0\x7f", 2), "\"\\x00\\x7f\""},
      {"članak", "\"članak\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xff", "\"\\xff\""},
      {"a\xe2\x82", "\"a\\xe2\\x82\""},
      {"\xf0\x9f\x8c\x99", "\"\xf0\x9f\x8c\x99\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace platform
