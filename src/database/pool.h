// The store's connection pool: each statement takes a free connection, or opens a new one, and gives
// it back when it ends; idle connections are kept (up to a bound) with their prepared statements.
// Safe to use from any thread; each thread keeps the connection it gave back last for its next
// statement.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "platform/error.h"

namespace database {

class Pool;

// A prepared statement on a connection taken from the pool. On destruction the statement is reset,
// its bindings cleared and the connection given back. Movable, used by one thread.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  sqlite3_stmt* get() const { return statement_; }
  sqlite3* connection() const { return connection_->handle(); }

 private:
  friend class Pool;
  Statement(Pool* pool, std::unique_ptr<Connection> connection, sqlite3_stmt* statement)
      : pool_(pool), connection_(std::move(connection)), statement_(statement) {}

  Pool* pool_;
  std::unique_ptr<Connection> connection_;
  sqlite3_stmt* statement_;
};

class Pool {
 public:
  // Opens the pool on the database file `path`: one connection is opened and set up (which creates
  // the file when absent) and kept idle.
  static std::expected<std::unique_ptr<Pool>, Error> Open(std::string path);

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // `sql` prepared on a free connection, or on a new one when none is free.
  std::expected<Statement, Error> Prepare(std::string_view sql);

 private:
  friend class Statement;
  explicit Pool(std::string path);

  std::expected<std::unique_ptr<Connection>, Error> Take();
  void Give(std::unique_ptr<Connection> connection);

  // Unique in the process, from 1: the key of the connection each thread keeps.
  const uint64_t number_;
  const std::string path_;
  const size_t maxIdle_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// How many connections every pool of the process has opened so far.
int64_t ConnectionsOpened();

}  // namespace database
