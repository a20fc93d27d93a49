// A main for the comparison benchmarks: every benchmark runs in repetitions, in random order
// with the others, and reports its median and spread; at the end each listed pair is printed
// as the ratio of the peer's median time to ours, beside the goal for that ratio.
//
//   TAMRIX_STEADY_BENCH_MAIN({{"BM_Read_Cast", "BM_Read_RapidJSON", 1.2}})
//
// Flags given on the command line win over these defaults (for example
// --benchmark_repetitions=3 for a quick look).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tamrix_bench {

struct Pair {
  const char* ours;
  const char* peer;
  double goal;  // the peer's time over ours should be at least this (0: no goal)
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        median_[r.run_name.str()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const Pair& p : pairs_) {
      auto a = median_.find(p.ours), b = median_.find(p.peer);
      if (a == median_.end() || b == median_.end() || a->second <= 0) continue;
      if (!header) {
        std::printf("\nRatios of median times, peer / ours (higher is better for us):\n");
        header = true;
      }
      const double ratio = b->second / a->second;
      std::printf("  %-40s vs %-32s %6.2fx", p.ours, p.peer, ratio);
      if (p.goal > 0) std::printf("   goal >= %.2fx: %s", p.goal, ratio >= p.goal ? "met" : "NOT met");
      std::printf("\n");
    }
  }

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> median_;
};

inline int steadyMain(int argc, char** argv, std::vector<Pair> pairs) {
  std::vector<char*> args(argv, argv + argc);
  static char reps[] = "--benchmark_repetitions=10";
  static char shuffle[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  // Defaults first, so that flags given later on the command line override them.
  args.insert(args.begin() + 1, {reps, shuffle, aggregates});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tamrix_bench

#define TAMRIX_STEADY_BENCH_MAIN(...) \
  int main(int argc, char** argv) { return ::tamrix_bench::steadyMain(argc, argv, __VA_ARGS__); }
