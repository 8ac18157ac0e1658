#include "database/slug.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace database {
namespace {

struct SlugCase {
  std::string title;
  std::string slug;
};

TEST(SlugTest, TitlesGiveTheirSlugs) {
  const SlugCase cases[] = {
      {"Novi Clanak", "novi-clanak"},
      {"Moj članak", "moj-clanak"},
      {"Tom & Jerry", "tom-and-jerry"},
      {"  Šta ima?  ", "sta-ima"},
      {"Don’t panic — 2023!", "dont-panic-2023"},
      {"__init__", "init"},
      {"!!!", ""},
      {"", ""},
      {"č ć š ž đ", "c-c-s-z-d"},
      {"Č Ć Š Ž Đ", "c-c-s-z-d"},
      {"Straße", "strasse"},
      {"5€", "5eu"},
      {"a…b", "a-b"},
      {"a\u00A0b", "a-b"},
      {"ђак", "djak"},
      {"љубав", "ljubav"},
      {"њива", "njiva"},
      {"Ђорђе Љиљана Њутн", "djordje-ljiljana-njutn"},
      {"me@home", "meathome"},
      {"\"quoted\" 'it'", "quoted-it"},
      {"a\u2012b\u2013c\u2014d\u2015e", "a-b-c-d-e"},
      {"a😀b", "ab"},
      {"a\u2603b", "ab"},
      {"\u3000\u2003title\u2003\u3000", "title"},
      {"-_-x-_-", "x"},
      {"a - - b", "a-b"},
      {"snake_case", "snake_case"},
      {"UPPER 42", "upper-42"},
      {"Москва", "moskva"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Slug(c.title), c.slug) << c.title;
  }
}

TEST(SlugTest, LongTitleIsNotCut) {
  std::string title;
  for (int i = 0; i < 500; ++i) title += "čč ";
  std::string slug;
  for (int i = 0; i < 500; ++i) slug += i == 0 ? "cc" : "-cc";
  EXPECT_EQ(Slug(title), slug);
}

TEST(SlugTest, ThreadsGetTheSameSlugs) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) results[t] = Slug("Ђорђе & Šta ima… ß");
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& r : results) EXPECT_EQ(r, "djordje-and-sta-ima-ss");
}

}  // namespace
}  // namespace database
