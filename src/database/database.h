// The store's shared database handle: one connection pool on "./kestrino.db", opened by the first call
// of GetDB that succeeds, with the table `posts` created when missing, and never closed. Safe to call
// from any thread; concurrent first callers wait for one open.
#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "database/pool.h"
#include "platform/traced_error.h"

namespace database {

// The schema: creates the table `posts` when it is missing.
inline constexpr std::string_view postsTable =
    "\n    CREATE TABLE IF NOT EXISTS posts(\n"
    "        id INTEGER NOT NULL PRIMARY KEY,\n"
    "        date DATETIME,\n"
    "        year INTEGER,\n"
    "        month INTEGER,\n"
    "        day INTEGER,\n"
    "        post_title TEXT,\n"
    "        title_slug TEXT,\n"
    "        markdown_content TEXT,\n"
    "        gemtext_content TEXT\n"
    "     );\n    ";

// Raised by GetDB when the database cannot be opened. what() is SQLite's error text; trace() the stack
// where it was raised, one frame a line (the web server logs it with the aborted request).
class OpenError : public std::runtime_error, public platform::TracedError {
 public:
  explicit OpenError(const std::string& text);
  std::string trace() const override;

 private:
  std::shared_ptr<const boost::stacktrace::stacktrace> trace_;
};

// The shared handle. Until an open has succeeded, a call opens the pool and runs `postsTable` (its
// outcome is not looked at); when that open fails it raises OpenError with its text, and so do the
// calls that were waiting for it. A later call tries the open again. Once open, a call takes no lock.
Pool& GetDB();

}  // namespace database
