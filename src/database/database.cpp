#include "database/database.h"

#include <sqlite3.h>

#include <atomic>
#include <boost/stacktrace.hpp>
#include <cstdint>
#include <mutex>

#include "database/query.h"
#include "platform/loops.h"
#include "platform/stack_trace.h"

namespace database {

namespace {

constexpr const char* dataSource = "./kestrino.db";

// Set by the first open that succeeds and never freed: request threads may use it until the process
// ends. Read without a lock on every call, so it is published only once the schema has run.
std::atomic<Pool*> db{nullptr};

// Held for the length of an open, so that no two run at once.
std::mutex openMutex;
// Opens that ended without a pool, and the last one's error text; written under openMutex.
std::atomic<uint64_t> failedOpens{0};
std::string openFailure;

void ConfigureSQLite() {
  // SQLite's memory statistics take one global lock on every allocation, which every request thread
  // then contends for; nothing reads them. Refused once SQLite is initialised, which is harmless.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// The slow path of GetDB: the pool once it is open, else one open tried under the lock.
Pool& Open() {
  // Waiting for the lock, or for a file another process holds locked, may take seconds.
  platform::BlockingCall blocking;
  // An open that fails while this caller waits for the lock answers it too: callers that arrived
  // together share one attempt instead of each waiting out the busy timeout in turn.
  uint64_t failuresSeen = failedOpens.load();
  std::lock_guard lock(openMutex);
  if (Pool* pool = db.load(std::memory_order_acquire)) return *pool;
  if (failedOpens.load() != failuresSeen) throw OpenError(openFailure);

  static std::once_flag configured;
  std::call_once(configured, ConfigureSQLite);
  auto pool = Pool::Open(dataSource);
  if (!pool) {
    openFailure = std::move(pool.error().text);
    failedOpens.fetch_add(1);
    throw OpenError(openFailure);
  }
  // Whether the table was made, was there already or could not be made: the open goes on.
  (void)Exec(**pool, postsTable);
  Pool* opened = pool->release();
  db.store(opened, std::memory_order_release);
  return *opened;
}

}  // namespace

OpenError::OpenError(const std::string& text)
    : std::runtime_error(text), trace_(std::make_shared<boost::stacktrace::stacktrace>()) {}

std::string OpenError::trace() const { return platform::TraceText(*trace_); }

Pool& GetDB() {
  if (Pool* pool = db.load(std::memory_order_acquire)) return *pool;
  return Open();
}

}  // namespace database
