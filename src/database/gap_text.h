// A text for ICU transliterators to edit in place, kept as a gap buffer: the free room follows the last
// edit, so an edit moves only the characters between it and the one before. In a UnicodeString every
// edit that changes the length moves the whole rest of the text, and transliterating a long text
// becomes quadratic. Reads and edits behave as a UnicodeString's (offsets past the end are pinned to
// it, an inverted range is empty). One thread at a time.
#pragma once

#include <unicode/rep.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace database {

class GapText : public icu::Replaceable {
 public:
  // A copy of the `length` UTF-16 units at `text`.
  GapText(const char16_t* text, int32_t length);

  // icu::Replaceable.
  void extractBetween(int32_t start, int32_t limit, icu::UnicodeString& target) const override;
  void handleReplaceBetween(int32_t start, int32_t limit, const icu::UnicodeString& text) override;
  void copy(int32_t start, int32_t limit, int32_t dest) override;
  UBool hasMetaData() const override { return false; }

 protected:
  int32_t getLength() const override { return length_; }
  char16_t getCharAt(int32_t offset) const override;
  UChar32 getChar32At(int32_t offset) const override;

 private:
  size_t GapLength() const { return gapEnd_ - gapStart_; }
  char16_t At(size_t offset) const { return buffer_[offset < gapStart_ ? offset : offset + GapLength()]; }
  size_t Pin(int32_t offset) const;
  void MoveGap(size_t offset);
  void Grow(size_t room);

  // The text is buffer_ without [gapStart_, gapEnd_), length_ units long.
  std::vector<char16_t> buffer_;
  size_t gapStart_;
  size_t gapEnd_;
  int32_t length_;
};

}  // namespace database
