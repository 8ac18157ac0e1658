#include "platform/http/fields.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace platform::http {

void Fields::Add(std::string_view name, std::string_view value) {
  // A name or value taken from these fields would dangle once the text grows: copy it first.
  const auto within = [this](std::string_view s) {
    return !s.empty() && std::less_equal<>()(text_.data(), s.data()) &&
           std::less<>()(s.data(), text_.data() + text_.size());
  };
  if (within(name) || within(value)) {
    const std::string copy = std::string(name).append(value);
    Add(std::string_view(copy).substr(0, name.size()), std::string_view(copy).substr(name.size()));
    return;
  }
  if (name.size() + value.size() > std::numeric_limits<std::uint32_t>::max() - text_.size()) {
    throw std::length_error("header fields longer than 4 GiB");
  }
  const auto name_at = static_cast<std::uint32_t>(text_.size());
  text_.append(name).append(value);
  entries_.push_back({name_at, static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(name_at + name.size()),
                      static_cast<std::uint32_t>(value.size())});
}

void Fields::Set(std::string_view name, std::string_view value) {
  // Erased fields leave their text, so a name or value taken from one of them is still there.
  Erase(name);
  Add(name, value);
}

void Fields::Erase(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return Named(e, name); });
}

std::optional<std::string_view> Fields::Find(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (Named(e, name)) return View(e).value;
  }
  return std::nullopt;
}

std::size_t Fields::Count(std::string_view name) const {
  return std::ranges::count_if(entries_, [&](const Entry& e) { return Named(e, name); });
}

}  // namespace platform::http
