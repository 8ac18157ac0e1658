/*
 * Tests Fields, an ordered list of header name and value pairs. Names match in any case; Get
 * returns the first match or an empty string; Set replaces every match with one field in the first
 * one's place, spelled as Set was given it. Iteration keeps the order of insertion, and a field
 * may be built from the text of another.
 */
#include "platform/http/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::http {
namespace {

// Each name and value is copied into owned strings so the result stays valid apart from the Fields
// it came from.
std::vector<std::pair<std::string, std::string>> All(const Fields& fields) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const Fields::Field f : fields) all.emplace_back(f.name, f.value);
  return all;
}

TEST(FieldsTest, NamesMatchInAnyCaseAndKeepTheirSpellingAndOrder) {
  Fields fields;
  fields.Add("Host", "a");
  fields.Add("x-note", "1");
  fields.Add("X-Note", "2");
  EXPECT_EQ(fields.Get("HOST"), "a");
  EXPECT_EQ(fields.Get("X-NOTE"), "1");
  // Count sees both spellings as one name.
  EXPECT_EQ(fields.Count("x-Note"), 2u);
  EXPECT_FALSE(fields.Find("X-Not"));
  EXPECT_EQ(fields.Get("Missing"), "");

  // Both X-Note fields give way to one X-NOTE where the first stood, and Host stays first.
  fields.Set("X-NOTE", "3");
  fields.Add("Empty", "");
  EXPECT_EQ(All(fields), (std::vector<std::pair<std::string, std::string>>{
                             {"Host", "a"}, {"X-NOTE", "3"}, {"Empty", ""}}));
  EXPECT_TRUE(fields.Has("empty"));
  fields.Erase("host");
  EXPECT_FALSE(fields.Has("Host"));
}

TEST(FieldsTest, AFieldMayBeMadeOfTheTextOfAnother) {
  Fields fields;
  const std::string long_value(100000, 'v');
  fields.Add("A", long_value);
  // Each of these grows the shared text while its arguments still point into it.
  fields.Add(fields.Get("A"), fields.Get("A"));
  // Sets A to its own value minus the first byte.
  fields.Set("A", fields.Get("A").substr(1));
  EXPECT_EQ(fields.Get(long_value), long_value);
  EXPECT_EQ(fields.Get("A"), long_value.substr(1));
}

}  // namespace
}  // namespace platform::http
