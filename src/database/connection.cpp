#include "database/connection.h"

#include <system_error>

namespace database {

std::string ErrorText(sqlite3* db, int rc) {
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int primary = rc & 0xff;
  if (db != nullptr && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR)) {
    if (int e = sqlite3_system_errno(db); e != 0) {
      text += ": " + std::generic_category().message(e);
    }
  }
  return text;
}

std::expected<std::unique_ptr<Connection>, Error> Connection::Open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 5000);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
  // Reads the file's header and schema: a file that is not a database fails here.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Error error{ErrorText(db, rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  for (const Prepared& p : statements_) sqlite3_finalize(p.statement);
  sqlite3_close_v2(db_);
}

std::expected<sqlite3_stmt*, Error> Connection::Prepare(std::string_view sql) {
  for (const Prepared& p : statements_) {
    if (p.sql == sql) return p.statement;
  }
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &statement, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(Error{ErrorText(db_, rc)});
  statements_.push_back({std::string(sql), statement});
  return statement;
}

}  // namespace database
