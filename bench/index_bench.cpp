// The fingerprint index on one core: radius queries and the all-pairs self-join over a million
// fingerprints (random, with near-duplicates planted at distances 0..6). bench/index.sh runs it
// beside the peers on the same data; alone it makes its own.
//   index_bench --make-data FILE [N]   writes N (default 1,000,000) fingerprints and the probes
//   index_bench --data FILE ...        runs the benchmarks on them
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tamrix/index/fingerprint_index.hpp"

namespace {

std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// n fingerprints (one in eight followed by a copy with 0..6 bits flipped), then 20,000 probes:
// fingerprints of the set with 0..9 bits flipped, one in ten random.
struct Data {
  std::vector<std::uint64_t> fingerprints, probes;
};

Data MakeData(std::size_t n) {
  std::uint64_t s = 12345;
  Data d;
  while (d.fingerprints.size() < n) {
    const std::uint64_t base = SplitMix(s);
    d.fingerprints.push_back(base);
    if (SplitMix(s) % 8 == 0 && d.fingerprints.size() < n) {
      std::uint64_t near = base;
      for (std::uint64_t f = SplitMix(s) % 7; f > 0; --f) near ^= std::uint64_t{1} << (SplitMix(s) % 64);
      d.fingerprints.push_back(near);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t p = SplitMix(s) % 10 == 0 ? SplitMix(s) : d.fingerprints[SplitMix(s) % n];
    for (std::uint64_t f = SplitMix(s) % 10; f > 0; --f) p ^= std::uint64_t{1} << (SplitMix(s) % 64);
    d.probes.push_back(p);
  }
  return d;
}

// The file: u64 count, u64 probe count, the fingerprints, the probes (native byte order).
bool WriteData(const char* path, const Data& d) {
  std::ofstream out(path, std::ios::binary);
  const std::uint64_t head[2] = {d.fingerprints.size(), d.probes.size()};
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  out.write(reinterpret_cast<const char*>(d.fingerprints.data()), std::streamsize(d.fingerprints.size() * 8));
  out.write(reinterpret_cast<const char*>(d.probes.data()), std::streamsize(d.probes.size() * 8));
  return bool(out);
}

Data ReadData(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t head[2] = {0, 0};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  Data d;
  d.fingerprints.resize(head[0]);
  d.probes.resize(head[1]);
  in.read(reinterpret_cast<char*>(d.fingerprints.data()), std::streamsize(head[0] * 8));
  in.read(reinterpret_cast<char*>(d.probes.data()), std::streamsize(head[1] * 8));
  return d;
}

Data& TheData() {
  static Data d = MakeData(1000000);
  return d;
}

const tamrix::index::FingerprintIndex& TheIndex() {
  static auto index = tamrix::index::FingerprintIndex::Build(TheData().fingerprints);
  return *index;
}

void BM_Query(benchmark::State& state) {
  const auto& index = TheIndex();
  const auto& probes = TheData().probes;
  const int radius = static_cast<int>(state.range(0));
  std::vector<tamrix::index::Match> out;
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    index.Query(probes[i], radius, out);
    found += out.size();
    if (++i == probes.size()) i = 0;
  }
  state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["found/query"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_Query)->Arg(0)->Arg(4)->Arg(6)->Arg(8)->MeasureProcessCPUTime()->UseRealTime();

void BM_SelfJoin(benchmark::State& state) {
  const auto& index = TheIndex();
  std::size_t pairs = 0;
  for (auto _ : state) pairs = index.SelfJoin(static_cast<int>(state.range(0)), 1).size();
  state.counters["pairs"] = double(pairs);
  state.counters["fingerprints/s"] = benchmark::Counter(double(state.iterations() * index.size()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelfJoin)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_Build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::index::FingerprintIndex::Build(TheData().fingerprints));
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(3);

// The results of the first 2,000 probes at radius 4, summed into one number the peers' script
// computes the same way: count and sum of probe * 1000003 + id (mod 2^64).
void PrintChecksum() {
  std::uint64_t count = 0, sum = 0;
  const auto& probes = TheData().probes;
  for (std::size_t q = 0; q < 2000 && q < probes.size(); ++q) {
    for (const auto& m : TheIndex().Query(probes[q], 4)) {
      ++count;
      sum += q * 1000003 + m.id;
    }
  }
  std::printf("radius-4 checksum of 2000 probes: %llu matches, %llu\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(sum));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--make-data") == 0) {
    const std::size_t n = argc >= 4 ? std::stoul(argv[3]) : 1000000;
    return WriteData(argv[2], MakeData(n)) ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--data") == 0) {
    TheData() = ReadData(argv[2]);
    std::memmove(argv + 1, argv + 3, sizeof(char*) * (argc - 2));
    argc -= 2;
  }
  PrintChecksum();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
