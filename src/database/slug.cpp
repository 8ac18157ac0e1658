#include "database/slug.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <stdexcept>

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

}  // namespace

std::string Slug(std::string_view title) {
  icu::UnicodeString text = Substituted(title);
  ThreadTransliterator().transliterate(text);
  std::string slug;
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    if (c > 0x7F) continue;  // no transliteration
    char a = static_cast<char>(c);
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    bool kept = (a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '_';
    if (kept) {
      slug += a;
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  size_t first = slug.find_first_not_of("-_");
  if (first == std::string::npos) return "";
  return slug.substr(first, slug.find_last_not_of("-_") - first + 1);
}

}  // namespace database
