// GetPost through the store's pool against a bare loop of the same prepared statement on one SQLite
// connection per thread, at 1, 4 and 16 threads, over 100 posts in a temporary working directory.
// Prints Google Benchmark's table, then per thread count the pool's rate as a fraction of the bare
// loop's (the median with --benchmark_repetitions), and how many connections the pool opened during the
// timed runs (0 in the steady state).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/post.h"

namespace {

constexpr int64_t kPosts = 100;
constexpr const char* kGetPost =
    "SELECT id, post_title, date, gemtext_content, title_slug, year, month, day FROM posts WHERE id = ?";

// Set up as the store sets up its connections.
sqlite3* OpenBare() {
  sqlite3* db = nullptr;
  sqlite3_open_v2("./kestrino.db", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                  nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  return db;
}

std::string Text(sqlite3_stmt* statement, int i) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                     sqlite3_column_bytes(statement, i));
}

void Fill() {
  database::GetDB();
  sqlite3* db = OpenBare();
  std::string body;
  for (int i = 0; i < 40; ++i) body += "Red teksta s nekoliko rijeci, broj " + std::to_string(i) + ".\n";
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int64_t i = 1; i <= kPosts; ++i) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO posts (post_title, date, gemtext_content, title_slug, year, month, day) "
                       "VALUES (?, '2023-11-27 21:05:03.1234 +0000 UTC m=+12.345678901', ?, ?, 2023, 11, 27)",
                       -1, &insert, nullptr);
    std::string title = "Naslov clanka " + std::to_string(i);
    sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, "naslov-clanka", -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_PoolGetPost(benchmark::State& state) {
  int64_t id = 1 + state.thread_index() % kPosts;
  const int64_t openedBefore = database::ConnectionsOpened();
  for (auto _ : state) {
    auto post = database::GetPost(id);
    if (!post) {
      state.SkipWithError(post.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(post->GemtextContent.String.data());
    id = id % kPosts + 1;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["opened"] = static_cast<double>(database::ConnectionsOpened() - openedBefore);
  }
}

void BM_BareGetPost(benchmark::State& state) {
  int64_t id = 1 + state.thread_index() % kPosts;
  sqlite3* db = OpenBare();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v3(db, kGetPost, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(statement, 1, id);
    if (sqlite3_step(statement) != SQLITE_ROW) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    database::Post post;
    post.ID = sqlite3_column_int64(statement, 0);
    post.Title = Text(statement, 1);
    post.Date = Text(statement, 2);
    post.GemtextContent = {Text(statement, 3), sqlite3_column_type(statement, 3) != SQLITE_NULL};
    post.TitleSlug = Text(statement, 4);
    post.Year = sqlite3_column_int64(statement, 5);
    post.Month = sqlite3_column_int64(statement, 6);
    post.Day = sqlite3_column_int64(statement, 7);
    benchmark::DoNotOptimize(post.GemtextContent.String.data());
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    id = id % kPosts + 1;
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Each pool run next to its bare run, so that both meet the same load on the machine.
BENCHMARK(BM_PoolGetPost)->Threads(1)->UseRealTime();
BENCHMARK(BM_BareGetPost)->Threads(1)->UseRealTime();
BENCHMARK(BM_PoolGetPost)->Threads(4)->UseRealTime();
BENCHMARK(BM_BareGetPost)->Threads(4)->UseRealTime();
BENCHMARK(BM_PoolGetPost)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareGetPost)->Threads(16)->UseRealTime();

// Keeps each run's rate and the pool's opened connections for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median follows the single runs and replaces their rate.
      bool single = run.run_type == Run::RT_Iteration;
      if (run.error_occurred || !(single || run.aggregate_name == "median")) continue;
      auto items = run.counters.find("items_per_second");
      if (items == run.counters.end()) continue;
      rate_[{run.run_name.function_name, run.threads}] = items->second.value;
      auto opened = run.counters.find("opened");
      if (single && opened != run.counters.end()) opened_ += static_cast<int64_t>(opened->second.value);
    }
  }

  void PrintSummary() const {
    for (int threads : {1, 4, 16}) {
      auto pool = rate_.find({"BM_PoolGetPost", threads});
      auto bare = rate_.find({"BM_BareGetPost", threads});
      if (pool == rate_.end() || bare == rate_.end()) continue;
      std::printf("threads %2d: pool %.0f/s, bare %.0f/s, pool/bare %.3f\n", threads, pool->second,
                  bare->second, pool->second / bare->second);
    }
    std::printf("connections opened by the pool during the timed runs: %lld\n",
                static_cast<long long>(opened_));
  }

 private:
  std::map<std::pair<std::string, int>, double> rate_;
  int64_t opened_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "kestrino-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  std::filesystem::current_path(dir);
  Fill();
  // Warm the pool to the largest thread count, as a running server is after its first requests.
  std::vector<std::thread> warm;
  for (int t = 0; t < 16; ++t) warm.emplace_back([] { (void)database::GetPost(1); });
  for (auto& thread : warm) thread.join();

  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
}
