/*
 * Checks the one line FormatLogEntry writes per entry: a JSON object ended by a newline, whose
 * keys (the fixed level, msg and time among them) are sorted by bytes, and whose string values
 * escape HTML characters, control characters and invalid UTF-8.
 */
#include "platform/gemini/json_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::gemini {
namespace {

// 2023-11-27T20:01:41Z
const auto kTime = std::chrono::system_clock::from_time_t(1701115301);

// Fields given as int64_t come out as bare JSON numbers while text stays quoted, so code "20"
// stays a string and len 35 does not; by byte order len precedes lenBody, and lenBody precedes
// lenHeader since 'B' is below 'H'.
TEST(JsonLogTest, WritesKeysInByteOrderWithCountsAsIntegers) {
  std::vector<LogField> fields = {
      {"url", "/a/"},      {"path", "/a/"},     {"code", "20"},          {"handlerType", "R"},
      {"ms", int64_t{0}},  {"us", int64_t{12}}, {"lenBody", int64_t{5}}, {"lenHeader", int64_t{30}},
      {"len", int64_t{35}}};
  EXPECT_EQ(
      FormatLogEntry(kTime, LogLevel::kInfo, "gemini: response", fields),
      R"({"code":"20","handlerType":"R","len":35,"lenBody":5,"lenHeader":30,"level":"INFO",)"
      R"("ms":0,"msg":"gemini: response","path":"/a/","time":"2023-11-27T20:01:41Z","url":"/a/","us":12})"
      "\n");
}

TEST(JsonLogTest, EscapesHtmlCharactersControlCharactersAndInvalidUtf8) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\r\n\ttab\\", R"("line\r\n\ttab\\")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"\xff", R"("\ufffd")"},
      {"a\xe2\x82z", R"("a\ufffd\ufffdz")"},  // a broken sequence: one replacement per byte
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"čž €", R"("čž €")"},
  };
  for (const Case& c : cases) {
    std::vector<LogField> fields = {{"request", c.text}};
    EXPECT_EQ(FormatLogEntry(kTime, LogLevel::kError, "m", fields),
              R"({"level":"ERROR","msg":"m","request":)" + c.json +
                  R"(,"time":"2023-11-27T20:01:41Z"})"
                  "\n");
  }
}

}  // namespace
}  // namespace platform::gemini
