#include "database/slug.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "database/gap_text.h"
#include "platform/loops.h"

namespace database {

namespace {

// Entries the generic Latin transliteration gets wrong for our titles, then the generic one.
constexpr const char16_t* slugRules =
    u"\\u20AC > EU ;"        // €
    u"\\u0402 > Dj ;"        // Ђ
    u"\\u0452 > dj ;"        // ђ
    u"\\u0409 > Lj ;"        // Љ
    u"\\u0459 > lj ;"        // љ
    u"\\u040A > Nj ;"        // Њ
    u"\\u045A > nj ;"        // њ
    u"\\u00DF > ss ;"        // ß
    u"\\u2026 > '...' ;"     // …
    u"\\u00A0 > ' ' ;"       // no-break space
    u"::Any-Latin ;"
    u"::Latin-ASCII ;";

std::unique_ptr<icu::Transliterator> MakeTransliterator() {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
      u"kestrino-slug", icu::UnicodeString(slugRules), UTRANS_FORWARD, parseError, status));
  if (U_FAILURE(status)) throw std::runtime_error(std::string("slug rules: ") + u_errorName(status));
  return t;
}

// ICU transliterators are not safe to share between threads: each thread clones the one made here.
icu::Transliterator& ThreadTransliterator() {
  static std::mutex mutex;
  static const std::unique_ptr<icu::Transliterator> prototype = MakeTransliterator();
  thread_local const std::unique_ptr<icu::Transliterator> mine = [] {
    std::lock_guard lock(mutex);
    return std::unique_ptr<icu::Transliterator>(prototype->clone());
  }();
  return *mine;
}

// Steps 1 and 2: trimmed, with the single-character substitutions made and everything above U+FFFF
// dropped.
icu::UnicodeString Substituted(std::string_view title) {
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), title.size()));
  int32_t begin = 0;
  int32_t end = in.length();
  while (begin < end && u_isUWhiteSpace(in.char32At(begin))) begin = in.moveIndex32(begin, 1);
  while (end > begin && u_isUWhiteSpace(in.char32At(end - 1))) end = in.moveIndex32(end, -1);
  icu::UnicodeString out;
  for (int32_t i = begin; i < end; i = in.moveIndex32(i, 1)) {
    UChar32 c = in.char32At(i);
    switch (c) {
      case u'&': out.append(u"and"); break;
      case u'@': out.append(u"at"); break;
      case u'"': case u'\'': case 0x2019: break;
      case 0x2012: case 0x2013: case 0x2014: case 0x2015: out.append(u'-'); break;
      default:
        if (c <= 0xFFFF) out.append(c);
    }
  }
  return out;
}

// A letter that is not a modifier: kana and Thai repetition marks repeat what comes before them.
bool IsPlainLetter(UChar32 c) {
  return (U_MASK(u_charType(c)) & (U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LO_MASK)) != 0;
}

UScriptCode Script(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status);
}

// Whether `script` is one that pieces before Thai letters keep their distance from: neither Latin
// nor Thai, nor the common or inherited script, whose characters join the runs of their neighbours.
bool IsForeign(UScriptCode script) {
  return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_LATIN &&
         script != USCRIPT_THAI;
}

// Where a title may be cut into pieces that, transliterated one by one, give what the whole gives.
// Any-Latin hands the text to each script's rules run by run, a run reaching over the spaces and signs
// on both sides, so the signs between two scripts are seen by the rules of both. The explicit rules
// ahead of Any-Latin replace single characters, whatever surrounds them, by Latin letters or ASCII
// signs. (The tests compare slugs made in pieces with slugs made whole.) Scans the text once from its
// start. One thread.
class PieceEnds {
 public:
  explicit PieceEnds(const icu::UnicodeString& text) : text_(text) {}

  // Whether a piece may end before `text[i]`; `i` never decreases from one call to the next.
  bool Before(int32_t i) {
    if (i < 1 || i >= text_.length()) return false;
    Scan(i);
    return AfterSpaceBetweenWords(i) || BeforeThai(i);
  }

 private:
  // How close to a piece's end before a Thai letter a character of a foreign script may be.
  static constexpr int32_t kForeignDistance = 8;

  // After the space before `text_[i]`, a space between two plain letters that are of one script, or of
  // which one is Latin. A space between letters of one script lies inside one run, and only Han has
  // rules that look across one (a few names read otherwise before a certain character: 藏 文, 重 庆);
  // a space next to a Latin letter is seen by the other script's rules only, as Latin runs are left
  // alone, and none of those look across it. Between two other scripts the second's rules would also
  // see the space, and whatever the first left before it.
  bool AfterSpaceBetweenWords(int32_t i) const {
    if (i < 2 || text_[i - 1] != u' ') return false;
    char16_t before = text_[i - 2];
    char16_t after = text_[i];
    if (!IsPlainLetter(before) || !IsPlainLetter(after)) return false;
    UScriptCode script = Script(before);
    UScriptCode afterScript = Script(after);
    if (script == afterScript) return script != USCRIPT_HAN;
    return script == USCRIPT_LATIN || afterScript == USCRIPT_LATIN;
  }

  // Before the Thai letter `text_[i]` that follows a Latin letter, or a sign (neither letter nor mark)
  // of a Thai or Latin run or of none, with no character of a foreign script within kForeignDistance
  // on either side. Latin runs are left alone, and Thai ones are transliterated in runs of Thai
  // characters, whose rules look at nothing else. Only their word breaker reads the whole text, and a
  // space goes where a word boundary has a letter or mark on both sides. The boundaries inside a run
  // of Thai characters do not depend on the text around it, and at its start there is none that
  // counts: a sign is no letter, and a Latin letter makes one word with a Thai one. Foreign rules may
  // look a few characters past their own (the kana iteration mark repeats the syllable before it,
  // whatever script it came from), which a piece's end would cut off. Without these pieces, Thai
  // alternating with digits, signs or Latin letters would be one piece, and the word breaker, which
  // copies all of it and reads on to the end of the word once per run of Thai, quadratic.
  bool BeforeThai(int32_t i) const {
    char16_t after = text_[i];
    if (!IsPlainLetter(after) || Script(after) != USCRIPT_THAI) return false;
    if (foreignBefore_ >= i - kForeignDistance || foreignFrom_ < i + kForeignDistance) return false;
    char16_t before = text_[i - 1];
    UScriptCode script = Script(before);
    if (script == USCRIPT_LATIN) return IsPlainLetter(before);
    bool sign = (U_MASK(u_charType(before)) & (U_GC_L_MASK | U_GC_M_MASK)) == 0;
    return script == USCRIPT_COMMON && sign && !IsForeign(run_);
  }

  // Brings the members below up to `i`.
  void Scan(int32_t i) {
    for (; scanned_ < i; ++scanned_) {
      UScriptCode script = Script(text_[scanned_]);
      if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) run_ = script;
      if (IsForeign(script)) foreignBefore_ = scanned_;
    }
    foreignFrom_ = std::max(foreignFrom_, i);
    while (foreignFrom_ < text_.length() && !IsForeign(Script(text_[foreignFrom_]))) ++foreignFrom_;
  }

  const icu::UnicodeString& text_;
  int32_t scanned_ = 0;  // i of the last call
  // The script of the last character before text_[scanned_] of neither the common nor the inherited
  // script: the run that the common and inherited characters since then belong to.
  UScriptCode run_ = USCRIPT_COMMON;
  // The last character of a foreign script before text_[scanned_], and the first at or after it (or
  // the text's length).
  int32_t foreignBefore_ = -kForeignDistance - 1;
  int32_t foreignFrom_ = 0;
};

// Appends one transliterated piece to `slug`: ASCII letters in lower case, digits and "_", and "-" for a
// run of any other ASCII; what is not ASCII had no transliteration and is dropped.
void AppendSlug(const icu::Replaceable& piece, std::string& slug) {
  for (int32_t i = 0; i < piece.length(); ++i) {
    char16_t c = piece.charAt(i);
    if (c > 0x7F) continue;
    char a = static_cast<char>(c);
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    bool kept = (a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '_';
    if (kept) {
      slug += a;
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
}

}  // namespace

std::string Slug(std::string_view title, int32_t pieceLength) {
  platform::BlockingCall slugging;
  icu::UnicodeString text = Substituted(title);
  icu::Transliterator& transliterator = ThreadTransliterator();
  std::string slug;
  // Each piece is edited in a gap buffer, which keeps ICU's edits linear. Bounded pieces also bound the
  // work of ICU's that grows with the whole text: the word breaker of Thai copies all of it once per
  // run of Thai letters. (A long stretch without places to end a piece, where Thai alternates with
  // the letters or marks of other scripts, is still quadratic in that stretch's length.)
  PieceEnds pieceEnds(text);
  int32_t start = 0;
  for (int32_t i = 1; i <= text.length(); ++i) {
    if (i < text.length() && (i - start < pieceLength || !pieceEnds.Before(i))) continue;
    GapText piece(text.getBuffer() + start, i - start);
    transliterator.transliterate(piece);
    AppendSlug(piece, slug);
    start = i;
  }
  size_t first = slug.find_first_not_of("-_");
  if (first == std::string::npos) return "";
  return slug.substr(first, slug.find_last_not_of("-_") - first + 1);
}

}  // namespace database
