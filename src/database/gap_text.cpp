#include "database/gap_text.h"

#include <unicode/utf16.h>

#include <algorithm>

namespace database {

GapText::GapText(const char16_t* text, int32_t length)
    // Transliteration to Latin mostly lengthens a text: room for as much again before the first edit.
    : buffer_(2 * static_cast<size_t>(length)), gapStart_(0), gapEnd_(length), length_(length) {
  std::copy_n(text, length, buffer_.begin() + gapEnd_);
}

size_t GapText::Pin(int32_t offset) const { return std::clamp(offset, 0, length_); }

char16_t GapText::getCharAt(int32_t offset) const {
  if (offset < 0 || offset >= length_) return 0xFFFF;
  return At(offset);
}

// The code point at `offset`: a surrogate pair whichever half it points at, else the unit itself.
UChar32 GapText::getChar32At(int32_t offset) const {
  int32_t size = length_;
  if (offset < 0 || offset >= size) return 0xFFFF;
  char16_t unit = At(offset);
  if (!U16_IS_SURROGATE(unit)) return unit;
  if (U16_IS_SURROGATE_LEAD(unit)) {
    if (offset + 1 < size && U16_IS_TRAIL(At(offset + 1))) return U16_GET_SUPPLEMENTARY(unit, At(offset + 1));
  } else if (offset > 0 && U16_IS_LEAD(At(offset - 1))) {
    return U16_GET_SUPPLEMENTARY(At(offset - 1), unit);
  }
  return unit;
}

void GapText::extractBetween(int32_t start, int32_t limit, icu::UnicodeString& target) const {
  size_t from = Pin(start);
  size_t to = std::max(from, Pin(limit));
  target.remove();
  // The part before the gap, then the part after it.
  size_t before = std::clamp(gapStart_, from, to);
  target.append(buffer_.data() + from, static_cast<int32_t>(before - from));
  target.append(buffer_.data() + before + GapLength(), static_cast<int32_t>(to - before));
}

void GapText::handleReplaceBetween(int32_t start, int32_t limit, const icu::UnicodeString& text) {
  size_t from = Pin(start);
  size_t to = std::max(from, Pin(limit));
  size_t count = text.length();
  const char16_t* units = text.getBuffer();
  if (from == to && count == 0) return;
  size_t after = static_cast<size_t>(length_) - to;
  length_ += static_cast<int32_t>(count) - static_cast<int32_t>(to - from);
  if (from >= gapStart_ && after < from - gapStart_) {
    // Rules that copy parts of their match build the replacement at the end of the text and then
    // delete it there: moving the few characters after such an edit costs less than moving the gap
    // to the end and back.
    auto at = buffer_.erase(buffer_.begin() + (from + GapLength()), buffer_.begin() + (to + GapLength()));
    buffer_.insert(at, units, units + count);
    return;
  }
  MoveGap(from);
  gapEnd_ += to - from;
  if (GapLength() < count) Grow(count);
  std::copy_n(units, count, buffer_.begin() + gapStart_);
  gapStart_ += count;
}

void GapText::copy(int32_t start, int32_t limit, int32_t dest) {
  if (limit <= start) return;
  icu::UnicodeString units;
  extractBetween(start, limit, units);
  handleReplaceBetween(dest, dest, units);
}

void GapText::MoveGap(size_t offset) {
  if (offset < gapStart_) {
    std::copy_backward(buffer_.begin() + offset, buffer_.begin() + gapStart_, buffer_.begin() + gapEnd_);
    gapEnd_ -= gapStart_ - offset;
    gapStart_ = offset;
  } else if (offset > gapStart_) {
    std::copy(buffer_.begin() + gapEnd_, buffer_.begin() + gapEnd_ + (offset - gapStart_),
              buffer_.begin() + gapStart_);
    gapEnd_ += offset - gapStart_;
    gapStart_ = offset;
  }
}

// Makes the gap at least `room` long, doubling the buffer at least, so that growing costs linear time.
void GapText::Grow(size_t room) {
  size_t tail = buffer_.size() - gapEnd_;
  buffer_.resize(std::max(2 * buffer_.size(), gapStart_ + room + tail));
  std::copy_backward(buffer_.begin() + gapEnd_, buffer_.begin() + gapEnd_ + tail, buffer_.end());
  gapEnd_ = buffer_.size() - tail;
}

}  // namespace database
