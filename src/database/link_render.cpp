// The six line renderers of Link: fixed formats filled with the record's fields, nothing escaped.
#include <string>

#include "database/link.h"

namespace database {

namespace {

// Plain decimal with no zero padding, so a date prints as 2023-4-9, not 2023-04-09.
std::string N(int64_t n) { return std::to_string(n); }

}  // namespace

// For ID 12, slug "a-b", 2023-4-9 and title "T": "=> /p/12/a-b 2023-4-9 - T\n".
std::string Link::GemtextLink() const {
  return "=> /p/" + N(ID) + "/" + TitleSlug + " " + N(Year) + "-" + N(Month) + "-" + N(Day) + " - " +
         Title + "\n";
}

std::string Link::GemtextArchiveLink() const {
  return "=> /y/" + N(Year) + "/ Godina " + N(Year) + ".\n";
}

std::string Link::GemtextArchiveMonthLink() const {
  return "=> /y/" + N(Year) + "/m/" + N(Month) + "/ " + N(Year) + "-" + N(Month) + "\n";
}

std::string Link::HTMLLink() const {
  return "&#8227; <a href=\"/p/" + N(ID) + "/" + TitleSlug + "\">" + N(Year) + "-" + N(Month) + "-" +
         N(Day) + " - " + Title + "</a><br>\n";
}

std::string Link::HTMLArchiveLink() const {
  // The one leading blank here and the three before the month entries set apart year and month
  // lines.
  return " &#8227; <a href=\"/y/" + N(Year) + "/\">Godina " + N(Year) + ".</a><br>\n";
}

std::string Link::HTMLArchiveMonthLink() const {
  return "   &#8227; <a href=\"/y/" + N(Year) + "/m/" + N(Month) + "/\">" + N(Year) + "-" + N(Month) +
         "</a><br>\n";
}

}  // namespace database
