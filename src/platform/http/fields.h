// The header fields of a request or a reply: name and value pairs in the order they were added,
// names kept as spelled and matched without regard to ASCII letter case. Names and values may be of
// any length. All fields share one text, so many small fields cost little more than their bytes. A
// plain value; used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace platform::http {

class Fields {
  struct Entry;

 public:
  // One field. Its views stay valid until the fields next change.
  struct Field {
    std::string_view name;
    std::string_view value;
  };

  class Iterator {
   public:
    Iterator(const Fields* fields, std::vector<Entry>::const_iterator at)
        : fields_(fields), at_(at) {}
    Field operator*() const { return fields_->View(*at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const Fields* fields_;
    std::vector<Entry>::const_iterator at_;
  };

  // Adds a field after the others. Throws std::length_error when all names and values together
  // would pass 4 GiB.
  void Add(std::string_view name, std::string_view value);
  // Removes every field named `name`, then adds this one.
  void Set(std::string_view name, std::string_view value);
  // Removes every field named `name`.
  void Erase(std::string_view name);

  // The value of the first field named `name`; none when there is no such field.
  std::optional<std::string_view> Find(std::string_view name) const;
  // The value of the first field named `name`, or the empty text.
  std::string_view Get(std::string_view name) const { return Find(name).value_or(""); }
  bool Has(std::string_view name) const { return Find(name).has_value(); }
  // How many fields are named `name`.
  std::size_t Count(std::string_view name) const;

  bool empty() const { return entries_.empty(); }
  Iterator begin() const { return {this, entries_.begin()}; }
  Iterator end() const { return {this, entries_.end()}; }

 private:
  // Where a field's name and value lie in `text_`: offsets of four bytes keep an entry at 16.
  struct Entry {
    std::uint32_t name_at;
    std::uint32_t name_size;
    std::uint32_t value_at;
    std::uint32_t value_size;
  };

  Field View(const Entry& e) const {
    return {std::string_view(text_).substr(e.name_at, e.name_size),
            std::string_view(text_).substr(e.value_at, e.value_size)};
  }
  bool Named(const Entry& e, std::string_view name) const {
    return e.name_size == name.size() && AsciiEqualFold(View(e).name, name);
  }

  std::string text_;  // names and values, one after another; erased fields leave theirs
  std::vector<Entry> entries_;
};

}  // namespace platform::http
