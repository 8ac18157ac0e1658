#include "database/pool.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace database {

namespace {

std::atomic<int64_t> opened{0};
std::atomic<uint64_t> poolsMade{0};

// Enough idle connections that every serving thread finds one without opening a new one.
size_t MaxIdle() { return std::max<size_t>(2, 2 * size_t{std::thread::hardware_concurrency()}); }

// The connection this thread gave back last, kept for its next statement: a thread that serves one
// request after another then takes no lock and finds its statements prepared in its CPU's cache.
// Keyed by the pool's number, not its address: a pool freed after a failed open may leave its address
// to the next one.
struct ThreadSlot {
  uint64_t pool = 0;
  std::unique_ptr<Connection> connection;
};
thread_local ThreadSlot slot;

}  // namespace

int64_t ConnectionsOpened() { return opened.load(); }

Statement::Statement(Statement&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)), statement_(other.statement_) {
  other.statement_ = nullptr;
}

Statement::~Statement() {
  if (connection_ == nullptr) return;
  // The step's outcome was already taken; reset only releases the statement's locks.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  pool_->Give(std::move(connection_));
}

Pool::Pool(std::string path) : number_(++poolsMade), path_(std::move(path)), maxIdle_(MaxIdle()) {}

std::expected<std::unique_ptr<Pool>, Error> Pool::Open(std::string path) {
  std::unique_ptr<Pool> pool(new Pool(std::move(path)));
  auto connection = pool->Take();
  if (!connection) return std::unexpected(std::move(connection.error()));
  pool->Give(std::move(*connection));
  return pool;
}

std::expected<Statement, Error> Pool::Prepare(std::string_view sql) {
  auto connection = Take();
  if (!connection) return std::unexpected(std::move(connection.error()));
  auto statement = (*connection)->Prepare(sql);
  if (!statement) {
    Give(std::move(*connection));
    return std::unexpected(std::move(statement.error()));
  }
  return Statement(this, std::move(*connection), *statement);
}

std::expected<std::unique_ptr<Connection>, Error> Pool::Take() {
  if (slot.pool == number_ && slot.connection != nullptr) return std::move(slot.connection);
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  auto connection = Connection::Open(path_);
  if (connection) opened.fetch_add(1);
  return connection;
}

void Pool::Give(std::unique_ptr<Connection> connection) {
  if (slot.connection == nullptr) {
    slot.pool = number_;
    slot.connection = std::move(connection);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < maxIdle_) {
      idle_.push_back(std::move(connection));
      return;
    }
  }
  // Closed outside the lock: beyond the idle bound.
  connection.reset();
}

}  // namespace database
