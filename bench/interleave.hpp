// A harness for comparisons that must be fair to every side on a shared machine: the sides of
// one workload run in batches, in the order A B C C B A, for a number of rounds; each batch
// is timed with the thread's CPU clock and the median time per call is reported, with the
// ratio of each peer's median to the first side's (above 1: the first side is faster).
//
//   bench::Workload w{"read payload", {{"cast", readCast}, {"rapidjson", readRapid}}};
//   bench::Report r = bench::runInterleaved(w, 100);
//
// Pin the process to one core (taskset) when it matters; bench/json_api.sh does.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Side {
  std::string name;
  std::function<void()> call;  // one unit of work
};

struct Workload {
  std::string name;
  std::vector<Side> sides;  // the first side is ours; the others are its peers
};

// The thread's CPU time in nanoseconds.
inline std::int64_t threadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Calls per batch so that one batch of `s` takes about `targetNanos`.
inline std::int64_t callsPerBatch(const Side& s, std::int64_t targetNanos) {
  std::int64_t n = 1;
  for (;;) {
    const std::int64_t t0 = threadNanos();
    for (std::int64_t i = 0; i < n; ++i) s.call();
    const std::int64_t dt = threadNanos() - t0;
    if (dt >= targetNanos / 4 || n >= (std::int64_t(1) << 24))
      return std::max<std::int64_t>(1, n * targetNanos / std::max<std::int64_t>(dt, 1));
    n *= 4;
  }
}

struct Report {
  std::vector<double> medianNanos;  // per side, per call
};

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Runs `rounds` rounds of A B C .. C B A batches and prints the medians and the ratios.
inline Report runInterleaved(const Workload& w, int rounds, std::int64_t batchNanos = 2'000'000) {
  const std::size_t n = w.sides.size();
  std::vector<std::int64_t> calls(n);
  for (std::size_t i = 0; i < n; ++i) calls[i] = callsPerBatch(w.sides[i], batchNanos);
  std::vector<std::vector<double>> samples(n);
  auto batch = [&](std::size_t i) {
    const Side& s = w.sides[i];
    const std::int64_t t0 = threadNanos();
    for (std::int64_t k = 0; k < calls[i]; ++k) s.call();
    samples[i].push_back(double(threadNanos() - t0) / double(calls[i]));
  };
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < n; ++i) batch(i);
    for (std::size_t i = n; i-- > 0;) batch(i);
  }
  Report rep;
  std::printf("### %s\n", w.name.c_str());
  for (std::size_t i = 0; i < n; ++i) {
    rep.medianNanos.push_back(median(samples[i]));
    std::printf("  %-28s %12.1f ns", w.sides[i].name.c_str(), rep.medianNanos[i]);
    if (i != 0 && rep.medianNanos[0] > 0)
      std::printf("   %s / %s = %.2fx", w.sides[i].name.c_str(), w.sides[0].name.c_str(),
                  rep.medianNanos[i] / rep.medianNanos[0]);
    std::printf("\n");
  }
  return rep;
}

}  // namespace bench
