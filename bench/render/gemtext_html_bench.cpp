// Gemtext-to-HTML conversion against a plain copy of the same body, over bodies of 1 KB, 20 KB and
// 1 MB of mixed lines. Prints Google Benchmark's table (MB/s) and then, per size, the conversion's
// speed as a fraction of the copy's and the per-byte cost of each size against the 20 KB body.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/gemtext_html.h"

namespace {

constexpr std::string_view kNbsp = "\u00A0";

// Headings, text with bold runs, link lines separated by no-break spaces, list items, quotes and
// empty lines, repeated to at least `size` bytes and cut at the line boundary before it.
std::string MixedBody(size_t size) {
  std::string body;
  for (int n = 0; body.size() < size; ++n) {
    const std::string id = std::to_string(n);
    body += "## Poglavlje " + id + "\n";
    body += "Obican tekst s ***vaznim*** dijelom i jos ***jednim*** koji nastavlja red broj " + id + ".\n";
    body += "=>" + std::string(kNbsp) + "/p/" + id + "/neki-clanak" + std::string(kNbsp) + "Naslov" +
            std::string(kNbsp) + std::string(kNbsp) + "drugog clanka\n";
    body += "=> gemini://localhost/p/" + id + "/x\n";
    body += "* stavka liste s nekoliko rijeci\n";
    body += "> citat nekoga tko je rekao nesto pametno\n";
    body += "\n";
    body += "Tekst bez naglaska, samo rijeci, i jedna zvjezdica * koja ostaje sama.\n";
  }
  body.resize(body.rfind('\n', size - 1));
  return body;
}

const std::string& Body(int64_t size) {
  static std::map<int64_t, std::string> bodies;
  auto [it, added] = bodies.try_emplace(size);
  if (added) it->second = MixedBody(size);
  return it->second;
}

void BM_Convert(benchmark::State& state) {
  const std::string& body = Body(state.range(0));
  for (auto _ : state) {
    std::string html = database::GemtextToHTML(12, "Naslov", body);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}

void BM_Copy(benchmark::State& state) {
  const std::string& body = Body(state.range(0));
  for (auto _ : state) {
    std::string copy = body;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}

constexpr int64_t kSizes[] = {1 << 10, 20 << 10, 1 << 20};

// Keeps the bytes per second of every run (the median, when repetitions are asked for) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      bytesPerSecond_[{run.run_name.function_name, std::stoll(run.run_name.args)}] = rate->second.value;
    }
  }

  // Sizes whose runs were filtered out are left out.
  void PrintSummary() const {
    const auto base = bytesPerSecond_.find({"BM_Convert", 20 << 10});
    std::printf("\n%10s %14s %14s %14s %20s\n", "body bytes", "convert MB/s", "copy MB/s",
                "convert/copy", "time per byte /20KB");
    for (int64_t size : kSizes) {
      const auto convert = bytesPerSecond_.find({"BM_Convert", size});
      const auto copy = bytesPerSecond_.find({"BM_Copy", size});
      if (convert == bytesPerSecond_.end() || copy == bytesPerSecond_.end()) continue;
      std::printf("%10zu %14.1f %14.1f %14.4f", Body(size).size(), convert->second / 1e6,
                  copy->second / 1e6, convert->second / copy->second);
      if (base != bytesPerSecond_.end()) std::printf(" %19.2fx", base->second / convert->second);
      std::printf("\n");
    }
  }

 private:
  std::map<std::pair<std::string, int64_t>, double> bytesPerSecond_;
};

}  // namespace

BENCHMARK(BM_Convert)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_Copy)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintSummary();
  return 0;
}
