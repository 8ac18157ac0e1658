// Running one statement on the pool: parameters bound in order to its "?" marks, then executed, or its
// first row or every row filled into records. Errors are SQLite's texts, or those of the row filling.
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/null_string.h"
#include "database/pool.h"
#include "database/row.h"
#include "platform/error.h"

namespace database {

// One positional parameter: an INTEGER, a TEXT of exactly the given bytes, or NULL (an unset
// NullString). Texts are borrowed: they must outlive the call that binds them.
class Param {
 public:
  Param(int64_t value) : value_(value) {}
  Param(std::string_view value) : value_(value) {}
  Param(const std::string& value) : value_(std::string_view(value)) {}
  Param(const char* value) : value_(std::string_view(value)) {}
  Param(const NullString& value) {
    if (value.Valid) value_ = std::string_view(value.String);
  }

  // Binds the value to the 1-based position `index`; returns SQLite's result code.
  int Bind(sqlite3_stmt* statement, int index) const;

 private:
  std::variant<std::monostate, int64_t, std::string_view> value_;
};

using Params = std::initializer_list<Param>;

// A statement of `sql` from the pool with `params` bound.
std::expected<Statement, Error> PrepareBound(Pool& pool, std::string_view sql, Params params);

// Runs `sql` to its end; gives the rowid of the connection's last inserted row.
std::expected<int64_t, Error> Exec(Pool& pool, std::string_view sql, Params params = {});

// Steps `statement` once: true with a row, false at the end, or SQLite's error.
std::expected<bool, Error> Step(const Statement& statement);

// The first row of `sql` filled into a new T, or "sql: no rows in result set".
template <typename T>
std::expected<T, Error> Get(Pool& pool, std::string_view sql, std::span<const Field<T>> fields,
                            Params params = {}) {
  auto statement = PrepareBound(pool, sql, params);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = Step(*statement);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(Error{"sql: no rows in result set"});
  T record{};
  if (auto filled = FillRow(statement->get(), fields, record); !filled) {
    return std::unexpected(std::move(filled.error()));
  }
  return record;
}

// Every row of `sql`, each filled into a new T, in the order SQLite returns them.
template <typename T>
std::expected<std::vector<T>, Error> Select(Pool& pool, std::string_view sql,
                                            std::span<const Field<T>> fields, Params params = {}) {
  auto statement = PrepareBound(pool, sql, params);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<T> records;
  for (;;) {
    auto row = Step(*statement);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return records;
    T& record = records.emplace_back();
    if (auto filled = FillRow(statement->get(), fields, record); !filled) {
      return std::unexpected(std::move(filled.error()));
    }
  }
}

}  // namespace database
