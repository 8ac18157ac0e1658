#include "database/database.h"

#include <sqlite3.h>

#include <boost/stacktrace.hpp>
#include <mutex>

#include "database/query.h"

namespace database {

namespace {

constexpr const char* dataSource = "./kestrino.db";

std::once_flag once;
// Set once by the open and never freed: request threads may use it until the process ends.
Pool* db = nullptr;
std::string openFailure;

void Open() {
  // SQLite's memory statistics take one global lock on every allocation, which every request thread
  // then contends for; nothing reads them. Refused once SQLite is initialised, which is harmless.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  auto pool = Pool::Open(dataSource);
  if (!pool) {
    openFailure = std::move(pool.error().text);
    return;
  }
  db = pool->release();
  // Whether the table was made, was there already or could not be made: the open goes on.
  (void)Exec(*db, postsTable);
}

}  // namespace

OpenError::OpenError(const std::string& text)
    : std::runtime_error(text), trace_(std::make_shared<boost::stacktrace::stacktrace>()) {}

std::string OpenError::trace() const { return boost::stacktrace::to_string(*trace_); }

Pool& GetDB() {
  std::call_once(once, Open);
  if (db == nullptr) throw OpenError(openFailure);
  return *db;
}

}  // namespace database
