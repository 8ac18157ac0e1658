/*
 * Checks GapText against icu::UnicodeString as a reference. The same random edits, through copy
 * and handleReplaceBetween, must leave both with equal length, contents, per-index reads and
 * extracted ranges. An ICU transliterator run over each must give the same text. Each GapText
 * starts from a copy of the reference's buffer and is read back through extractBetween.
 */
#include "database/gap_text.h"

#include <gtest/gtest.h>
#include <unicode/translit.h>

#include <memory>
#include <random>

#include "mixed_text.h"

namespace database {
namespace {

// Reads the whole GapText into a UnicodeString so ASSERT_EQ can compare it with the reference.
icu::UnicodeString Whole(const GapText& text) {
  icu::UnicodeString whole;
  text.extractBetween(0, text.length(), whole);
  return whole;
}

// Units that make pairs and lone halves of surrogates as well as plain characters.
icu::UnicodeString RandomUnits(std::mt19937& random, int count) {
  static constexpr char16_t units[] = {u'a', u'b', u' ', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xFFFF};
  icu::UnicodeString text;
  for (int i = 0; i < count; ++i) text.append(units[random() % std::size(units)]);
  return text;
}

// Edits near the previous one, at the end (where ICU builds complex replacements) or anywhere, some
// inverted or running past the end, against the same edits on a UnicodeString.
TEST(GapTextTest, EditsAndReadsMatchAUnicodeString) {
  // The fixed seed makes every run draw the same edits, so a failure repeats.
  std::mt19937 random(1);
  for (int round = 0; round < 200; ++round) {
    icu::UnicodeString expected = RandomUnits(random, random() % 40);
    GapText text(expected.getBuffer(), expected.length());
    int32_t last = 0;
    for (int step = 0; step < 60; ++step) {
      int32_t length = expected.length();
      int32_t start;
      switch (random() % 3) {
        // Case 0 stays within three units of the previous edit, case 1 lands at the end or up to
        // three below it, and the default reaches up to two past the end, so starts beyond the
        // text are exercised too.
        case 0: start = std::max(0, last + static_cast<int32_t>(random() % 7) - 3); break;
        case 1: start = std::max(0, length - static_cast<int32_t>(random() % 4)); break;
        default: start = random() % (length + 3);
      }
      // The limit falls between start-1 and start+4, so about one edit in six has its limit below
      // its start.
      int32_t limit = start + static_cast<int32_t>(random() % 6) - 1;
      if (random() % 4 == 0) {
        // A UnicodeString copies past its end whatever memory lies there: copy within the text.
        start = std::min(start, length);
        limit = std::min(limit, length);
        int32_t dest = random() % (length + 2);
        expected.copy(start, limit, dest);
        text.copy(start, limit, dest);
      } else {
        icu::UnicodeString units = RandomUnits(random, random() % 6);
        expected.handleReplaceBetween(start, limit, units);
        text.handleReplaceBetween(start, limit, units);
      }
      last = start;
      ASSERT_EQ(text.length(), expected.length());
      ASSERT_EQ(Whole(text), expected);
      // Indices -1 and length lie outside the text on purpose: GapText must answer them exactly as
      // UnicodeString does.
      for (int32_t i = -1; i <= expected.length(); ++i) {
        ASSERT_EQ(text.charAt(i), expected.charAt(i)) << i;
        ASSERT_EQ(text.char32At(i), expected.char32At(i)) << i;
      }
      // Both bounds go up to one past the length and may come in either order, which covers
      // reversed and overrunning extractions.
      int32_t from = random() % (expected.length() + 2);
      int32_t to = random() % (expected.length() + 2);
      icu::UnicodeString part;
      icu::UnicodeString expectedPart;
      text.extractBetween(from, to, part);
      expected.extractBetween(from, to, expectedPart);
      ASSERT_EQ(part, expectedPart) << from << " " << to;
    }
  }
}

// Transliterator works on any Replaceable, so GapText is driven through the same interface as the
// reference string.
TEST(GapTextTest, TransliterationMatchesOneOfAUnicodeString) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> transliterator(
      icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
  // Stops the test with ICU's error name when the transliterator cannot be created.
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  MixedText mixed;
  std::mt19937 random(2);
  for (int i = 0; i < 1000; ++i) {
    // Texts of 1 to 20 mixed-script words; seed 2 keeps them the same on every run.
    icu::UnicodeString expected = mixed.Next(random, 1 + random() % 20);
    GapText text(expected.getBuffer(), expected.length());
    transliterator->transliterate(expected);
    transliterator->transliterate(text);
    ASSERT_EQ(Whole(text), expected);
  }
}

}  // namespace
}  // namespace database
