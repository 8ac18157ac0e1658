/*
 * Turns one column of a SQLite result row into the integer, text or nullable text that a Slot
 * points to, for FillRow in row.h. It also builds the texts of the scan errors: a NULL column read
 * into a plain field, and a column that no field takes.
 */
#include "database/row.h"

#include "platform/number.h"

namespace database {

namespace {

// `type` names the plain field's kind ("int" or "string") in the message. A null column name is
// quoted as empty text.
Error ScanNull(sqlite3_stmt* statement, int index, const char* type) {
  const char* name = sqlite3_column_name(statement, index);
  return Error{"sql: Scan error on column index " + std::to_string(index) + ", name " +
               platform::Quote(name != nullptr ? name : "") + ": converting NULL to " + type +
               " is unsupported"};
}

// The column's value as text, byte for byte; SQLite converts a number to its text.
std::expected<std::string, Error> ColumnText(sqlite3_stmt* statement, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  if (text == nullptr) {
    // A zero-length blob has no text; only a failed allocation is an error.
    sqlite3* db = sqlite3_db_handle(statement);
    if (sqlite3_errcode(db) == SQLITE_NOMEM) return std::unexpected(Error{sqlite3_errmsg(db)});
    return std::string();
  }
  // The length is read after the text call, so it counts the converted UTF-8 bytes. Any NUL bytes
  // inside the value are kept.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, index)));
}

}  // namespace

Error NoFieldFor(std::string_view column) {
  return Error{"sql: no field for column " + platform::Quote(column)};
}

std::expected<void, Error> ScanColumn(sqlite3_stmt* statement, int index, Slot slot) {
  // NULL is checked once, up front. It fails both plain slots and resets a nullable one to unset.
  bool null = sqlite3_column_type(statement, index) == SQLITE_NULL;
  if (auto* integer = std::get_if<int64_t*>(&slot)) {
    if (null) return std::unexpected(ScanNull(statement, index, "int"));
    **integer = sqlite3_column_int64(statement, index);
    return {};
  }
  if (auto* text = std::get_if<std::string*>(&slot)) {
    if (null) return std::unexpected(ScanNull(statement, index, "string"));
    auto value = ColumnText(statement, index);
    if (!value) return std::unexpected(std::move(value.error()));
    **text = std::move(*value);
    return {};
  }
  // The two other alternatives have returned above, so the variant holds NullString* here.
  NullString& nullable = *std::get<NullString*>(slot);
  if (null) {
    nullable = NullString{};
    return {};
  }
  auto value = ColumnText(statement, index);
  if (!value) return std::unexpected(std::move(value.error()));
  // Any non-NULL value, even the empty text, gives a valid NullString, so an empty text stays
  // distinct from NULL.
  nullable = NullString{std::move(*value), true};
  return {};
}

}  // namespace database
