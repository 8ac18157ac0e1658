// One SQLite connection set up for the post store, with the statements prepared on it. A connection
// is used by one thread at a time (the pool hands it out); it is not safe to share without that.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace database {

using platform::Error;

// SQLite's message for the connection; for a failed open or an I/O error that carries an operating
// system error number, ": " and that number's text follow.
std::string ErrorText(sqlite3* db, int rc);

class Connection {
 public:
  // Opens `path` read-write (creating it when absent) in serialized mode, then sets the busy timeout
  // of 5000 ms, locking mode NORMAL and synchronous NORMAL, in that order. A failure's text is
  // ErrorText's, except that a file which could not be created names why its folder refused it.
  static std::expected<std::unique_ptr<Connection>, Error> Open(const std::string& path);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The statement for `sql`, prepared on first use and kept for the life of the connection. The
  // statement stays owned by the connection; reset it before handing the connection on.
  std::expected<sqlite3_stmt*, Error> Prepare(std::string_view sql);

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  struct Prepared {
    std::string sql;
    sqlite3_stmt* statement;
  };

  sqlite3* db_;
  // The store runs a handful of fixed statements of different lengths: a short list compared by
  // length, then by text, is cheaper than hashing the whole text on every call.
  std::vector<Prepared> statements_;
};

}  // namespace database
