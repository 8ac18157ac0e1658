// Direct access to "./kestrino.db" for the store's tests: set rows up and look at them without the
// store. One thread at a time.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace database {

class RawDb {
 public:
  RawDb() { EXPECT_EQ(sqlite3_open("./kestrino.db", &db_), SQLITE_OK); }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs `sql`, which may hold several statements.
  void Exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message != nullptr ? message : "");
    sqlite3_free(message);
  }

  // The first column of the first row of `sql` as text; "NULL" for NULL, "" without rows.
  std::string Text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      text = value != nullptr ? std::string(value, sqlite3_column_bytes(statement, 0)) : "NULL";
    }
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The schema the store creates, for tests that set a file up before the store opens it.
inline constexpr const char* createPosts =
    "CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER, month INTEGER, "
    "day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT, gemtext_content TEXT);";

}  // namespace database
