#include "database/query.h"

#include "platform/loops.h"

namespace database {

int Param::Bind(sqlite3_stmt* statement, int index) const {
  if (const auto* integer = std::get_if<int64_t>(&value_)) {
    return sqlite3_bind_int64(statement, index, *integer);
  }
  if (const auto* text = std::get_if<std::string_view>(&value_)) {
    // An empty view may have no data pointer, which SQLite would bind as NULL.
    const char* bytes = text->data() != nullptr ? text->data() : "";
    return sqlite3_bind_text64(statement, index, bytes, text->size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  return sqlite3_bind_null(statement, index);
}

std::expected<Statement, Error> PrepareBound(Pool& pool, std::string_view sql, Params params) {
  // Opening a connection or reading the schema may wait on another process's lock.
  platform::BlockingCall blocking;
  auto statement = pool.Prepare(sql);
  if (!statement) return statement;
  int index = 1;
  for (const Param& param : params) {
    if (int rc = param.Bind(statement->get(), index++); rc != SQLITE_OK) {
      return std::unexpected(Error{ErrorText(statement->connection(), rc)});
    }
  }
  return statement;
}

std::expected<bool, Error> Step(const Statement& statement) {
  // A locked database makes the step wait, up to the busy timeout.
  platform::BlockingCall blocking;
  int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(Error{ErrorText(statement.connection(), rc)});
}

std::expected<int64_t, Error> Exec(Pool& pool, std::string_view sql, Params params) {
  auto statement = PrepareBound(pool, sql, params);
  if (!statement) return std::unexpected(std::move(statement.error()));
  for (;;) {
    auto row = Step(*statement);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  return sqlite3_last_insert_rowid(statement->connection());
}

}  // namespace database
