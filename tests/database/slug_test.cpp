#include "database/slug.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mixed_text.h"
#include "platform/loops.h"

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

// A title in pieces gives what it gives whole: pieces of one word (where a piece may end) against
// the whole title at once.
TEST(SlugTest, PiecesGiveTheSlugOfTheWholeTitle) {
  // Between Cyrillic and Han no piece may end: the soft sign becomes a sign, and Han's rules then
  // take in the circled ideograph before it too ("yi"). Nor before the Thai letter: the kana
  // iteration mark repeats the syllable that it makes with the Latin letter before it ("qeqe"). Nor
  // after the space between two Han letters: 藏 reads "zang" before 文, and "cang" elsewhere.
  for (const char* title :
       {"ь㊀ ь 漢", "Ђура ŽĆČ Ω ⚡ 漢字 ภาษา ไทย", "1qเゝ", "ข่าว2566aไทย.ภาษา", "藏 文"}) {
    EXPECT_EQ(Slug(title, 1), Slug(title, INT32_MAX)) << title;
  }
  MixedText mixed;
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    std::string title;
    mixed.Next(random, 1 + random() % 40).toUTF8String(title);
    ASSERT_EQ(Slug(title, 1), Slug(title, INT32_MAX)) << title;
  }
  // Thai among digits, Latin, signs and other scripts, with hardly a space.
  for (int i = 0; i < 2000; ++i) {
    std::string title;
    mixed.NextThai(random, 1 + random() % 40).toUTF8String(title);
    ASSERT_EQ(Slug(title, 1), Slug(title, INT32_MAX)) << title;
  }
}

// Long titles of one unit repeated, the first of 2 MB: whether pieces may end between the units
// (Cyrillic before Latin, Thai words, Thai after digits or Latin letters) or nowhere (Han without
// spaces), the slug is the units' slugs joined, as it is for a few units transliterated whole.
TEST(SlugTest, LongTitleIsTheUnitsSlugsJoined) {
  struct LongCase {
    std::string unit;
    std::string separator;
    std::string joint;  // between the units' slugs
    int repeats;
  };
  const LongCase cases[] = {
      {"ŽĆČ Ω ⚡ 漢字 ﷺ Ђура", " ", "-", 60000},
      {"ภาษา ไทย", " ", "-", 20000},
      {"漢字", "", "-", 50000},
      {"ข่าว2566", "", "", 20000},
      {"ไทยa", "", "", 20000},
  };
  for (const auto& c : cases) {
    std::string title;
    std::string slug;
    const std::string unitSlug = Slug(c.unit);
    for (int i = 0; i < c.repeats; ++i) {
      if (i > 0) {
        title += c.separator;
        slug += c.joint;
      }
      title += c.unit;
      slug += unitSlug;
    }
    EXPECT_EQ(Slug(title), slug) << c.unit;
  }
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

// A loop's thread busy with the slug of a long title hands the loop's later work on: the task makes
// slugs until that work has run (or, after many, gives up).
TEST(SlugTest, ALoopMakingASlugServesItsOtherWorkMeanwhile) {
  platform::LoopGroup group(1);
  std::thread running([&] { group.Run(); });
  boost::asio::io_context& loop = group.Next();
  std::string title;
  for (int i = 0; i < 4000; ++i) title += "ข่าว2566";
  std::atomic<bool> laterRan{false};
  std::promise<bool> slugTaskSawIt;
  boost::asio::post(loop, [&] {
    for (int i = 0; i < 100 && !laterRan; ++i) Slug(title);
    slugTaskSawIt.set_value(laterRan);
  });
  boost::asio::post(loop, [&] { laterRan = true; });
  EXPECT_TRUE(slugTaskSawIt.get_future().get());
  group.Stop();
  running.join();
}

}  // namespace
}  // namespace database
