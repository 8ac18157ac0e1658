#include "database/connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace database {

namespace {

// The operating system's error number that SQLite kept for `rc`, or 0: only a failed open and an
// I/O error carry one.
int SystemErrno(sqlite3* db, int rc) {
  int primary = rc & 0xff;
  if (db == nullptr || (primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR)) return 0;
  return sqlite3_system_errno(db);
}

std::string TextWithErrno(sqlite3* db, int rc, int e) {
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (e != 0) text += ": " + std::generic_category().message(e);
  return text;
}

// When SQLite cannot open `path` read-write it tries again read-only and keeps the error number of
// that retry: for a file that was never made, ENOENT, whatever kept it from being created. The cause
// then lies with the folder, so ask the system whether this process may create a file there.
int CreateErrno(const std::string& path, int e) {
  if (e != ENOENT) return e;
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno;
  }
  return e;
}

}  // namespace

std::string ErrorText(sqlite3* db, int rc) { return TextWithErrno(db, rc, SystemErrno(db, rc)); }

std::expected<std::unique_ptr<Connection>, Error> Connection::Open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  const bool opened = rc == SQLITE_OK;
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 5000);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
  // Reads the file's header and schema: a file that is not a database fails here.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    int e = SystemErrno(db, rc);
    Error error{TextWithErrno(db, rc, opened ? e : CreateErrno(path, e))};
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
