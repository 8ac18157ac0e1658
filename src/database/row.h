// Filling a record from a result row by column name, through a field list per record type. Each field
// takes the column of its column name; a column that no field takes, or a NULL in a plain text or
// integer field, fails the row. Pure functions over one statement: use it from the statement's thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "database/null_string.h"
#include "platform/error.h"

namespace database {

using platform::Error;

// One field of record type T: its column name and its member.
template <typename T>
struct Field {
  std::string_view column;
  std::variant<int64_t T::*, std::string T::*, NullString T::*> member;
};

// Where one column of the current row goes: a plain integer, a plain text, or a nullable text.
using Slot = std::variant<int64_t*, std::string*, NullString*>;

// Stores column `index` of the current row of `statement` into `slot`, or the scan error for a NULL
// in a plain field.
std::expected<void, Error> ScanColumn(sqlite3_stmt* statement, int index, Slot slot);

// The error for a result column that no field takes.
Error NoFieldFor(std::string_view column);

// Fills `record` from the current row of `statement`; fields without a column keep their values.
template <typename T>
std::expected<void, Error> FillRow(sqlite3_stmt* statement, std::span<const Field<T>> fields, T& record) {
  int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    std::string_view column = name != nullptr ? name : "";
    const Field<T>* field = nullptr;
    for (const Field<T>& f : fields) {
      if (f.column == column) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) return std::unexpected(NoFieldFor(column));
    Slot slot = std::visit([&](auto member) -> Slot { return &(record.*member); }, field->member);
    if (auto scanned = ScanColumn(statement, i, slot); !scanned) return scanned;
  }
  return {};
}

}  // namespace database
