// Random texts that mix scripts, for the tests that compare two ways of transliterating: words of
// letters from one to three scripts (Latin in half of the texts), mostly separated by spaces, with
// combining marks, signs, digits and the characters the slug treats specially among them. Letters
// come from every script of the first three planes. Also texts without word spaces in which Thai
// alternates with digits, Latin and the rest.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <map>
#include <random>
#include <vector>

namespace database {

class MixedText {
 public:
  MixedText() {
    std::map<int, std::vector<UChar32>> byScript;
    for (UChar32 c = 0x20; c <= 0x2FFFF; ++c) {
      int type = u_charType(c);
      bool unusable =
          type == U_UNASSIGNED || type == U_SURROGATE || type == U_PRIVATE_USE_CHAR || type == U_CONTROL_CHAR;
      if (unusable) continue;
      UErrorCode status = U_ZERO_ERROR;
      int script = uscript_getScript(c, &status);
      if (script == USCRIPT_INHERITED) {
        marks_.push_back(c);
      } else if (script == USCRIPT_COMMON) {
        signs_.push_back(c);
      } else {
        byScript[script].push_back(c);
      }
    }
    thai_ = byScript[USCRIPT_THAI];
    letters_.push_back(std::move(byScript[USCRIPT_LATIN]));
    byScript.erase(USCRIPT_LATIN);
    for (auto& [script, letters] : byScript) letters_.push_back(std::move(letters));
  }

  // A text of `words` words.
  icu::UnicodeString Next(std::mt19937& random, int words) const {
    std::vector<const std::vector<UChar32>*> scripts;
    for (int n = 1 + random() % 3; n > 0; --n) scripts.push_back(&letters_[random() % letters_.size()]);
    if (random() % 2 == 0) scripts[0] = &letters_[0];
    icu::UnicodeString text;
    for (int w = 0; w < words; ++w) {
      const auto& letters = *scripts[random() % scripts.size()];
      for (int n = 1 + random() % 6; n > 0; --n) {
        int pick = random() % 100;
        if (pick < 5) {
          text.append(Any(random, marks_));
        } else if (pick < 9) {
          text.append(Any(random, signs_));
        } else if (pick < 13) {
          text.append(Any(random, specials_));
        } else {
          text.append(Any(random, letters));
        }
      }
      // Mostly one space, sometimes none or two.
      int gap = random() % 10;
      if (gap > 0) text.append(u' ');
      if (gap == 9) text.append(u' ');
    }
    return text;
  }

  // A text of `parts` parts, mostly without spaces between them: Thai words (which the word breaker
  // finds) and Thai characters, alternating with ASCII digits and letters, other Latin letters, signs,
  // marks, special characters and the letters of one more script.
  icu::UnicodeString NextThai(std::mt19937& random, int parts) const {
    static const char16_t* const words[] = {u"ภาษา", u"ไทย", u"สวัสดี", u"ประเทศ", u"กรุงเทพ",
                                            u"ข่าว", u"วันนี้", u"และ", u"เป็น", u"ที่"};
    const auto& other = letters_[1 + random() % (letters_.size() - 1)];
    icu::UnicodeString text;
    for (int p = 0; p < parts; ++p) {
      int pick = random() % 100;
      if (pick < 25) {
        text.append(words[random() % std::size(words)]);
      } else if (pick < 40) {
        text.append(Any(random, thai_));
      } else if (pick < 55) {
        text.append(static_cast<char16_t>(u'0' + random() % 10));
      } else if (pick < 65) {
        text.append(static_cast<char16_t>(u'a' + random() % 26));
      } else if (pick < 70) {
        text.append(Any(random, letters_[0]));
      } else if (pick < 78) {
        text.append(Any(random, signs_));
      } else if (pick < 83) {
        text.append(Any(random, marks_));
      } else if (pick < 88) {
        text.append(Any(random, specials_));
      } else if (pick < 95) {
        text.append(Any(random, other));
      } else {
        text.append(u' ');
      }
    }
    return text;
  }

 private:
  static UChar32 Any(std::mt19937& random, const std::vector<UChar32>& from) {
    return from[random() % from.size()];
  }

  std::vector<std::vector<UChar32>> letters_;  // by script, Latin first
  std::vector<UChar32> thai_;                   // every Thai character: letters, marks, digits, signs
  std::vector<UChar32> marks_;
  std::vector<UChar32> signs_;
  const std::vector<UChar32> specials_ = {u'&', u'@', u'"', u'\'', 0x2019, 0x2013, 0x2014, 0x20AC, 0x0402,
                                          0x0452, 0x0459, 0x00DF, 0x2026, 0x00A0, u'-', u'_', u'7',
                                          0x3001, 0x3002, 0x3005, 0x309D, 0x0E46, 0x30FC, 0x037E};
};

}  // namespace database
