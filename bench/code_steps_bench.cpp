// What each search of the thorough decode reads on the degraded code set (scripts/make-code-set,
// in bench/data/code-set), and what it costs: every search alone over the whole set (counters
// right and wrong, time per image), and the thorough order, counting the images each search is
// the first to read (added_by_<search>). The images are decoded and turned into luminance
// before timing. Also each search on a 4000 x 3000 photo without any code (bench/data, from
// scripts/make-bench-images), where every search runs to its end. bench/code_set.sh compares the
// whole mode with zbarimg.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codes/code128_edges.hpp"
#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/code_search.hpp"
#include "tamrix/media/codes/luminance.hpp"
#include "tamrix/media/decode.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = tamrix::media;
namespace detail = tamrix::media::detail;

struct Sample {
  std::vector<std::uint8_t> lum;
  int width = 0, height = 0;
  std::string want;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> set = [] {
    std::vector<Sample> out;
    const fs::path dir = fs::path(TAMRIX_SOURCE_DIR) / "bench" / "data" / "code-set";
    std::ifstream manifest(dir / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
      const std::string name = line.substr(0, line.find('\t'));
      const std::string hex = line.substr(line.rfind('\t') + 1);
      auto c = media::Load((dir / name).string());
      if (!c) continue;
      Sample s{detail::LuminanceOf(*c), c->Width(), c->Height(), {}};
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        s.want.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
      out.push_back(std::move(s));
    }
    return out;
  }();
  return set;
}

double msPerImage(std::chrono::steady_clock::time_point start, std::size_t images, benchmark::IterationCount n) {
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count() / double(images) / double(n);
}

using Search = std::function<std::vector<detail::CodeRead>(detail::LumImage)>;

std::vector<detail::CodeRead> defaultPasses(detail::LumImage img) {
  std::vector<detail::CodeRead> reads;
  if (auto qr = detail::ReadQRCode(img.lum, img.width, img.height)) {
    reads.push_back({{*qr, media::CodeFormat::kQRCode}, {}, true});
    return reads;
  }
  for (const auto family : {detail::LinearFamily::Code128, detail::LinearFamily::EanUpc}) {
    if (auto r = detail::ReadLinearCode(img.lum, img.width, img.height, family)) {
      reads.push_back(std::move(*r));
      break;
    }
  }
  return reads;
}

// The default passes, then the thorough searches in their order.
const std::vector<std::pair<std::string, Search>>& searches() {
  static const std::vector<std::pair<std::string, Search>> list = [] {
    std::vector<std::pair<std::string, Search>> l = {{"default", defaultPasses}};
    for (auto& s : detail::ThoroughSearches(1)) l.emplace_back(std::string(s.name), std::move(s.run));
    return l;
  }();
  return list;
}

// Those, and our own Code 128 reader alone (part of "edges" in the order).
const std::vector<std::pair<std::string, Search>>& allSearches() {
  static const std::vector<std::pair<std::string, Search>> list = [] {
    auto l = searches();
    l.emplace_back("code128_edges", [](detail::LumImage img) { return detail::ReadCode128Edges(img); });
    return l;
  }();
  return list;
}

// 1 right, -1 wrong, 0 nothing read.
int judge(const std::vector<detail::CodeRead>& reads, const std::string& want) {
  const auto kept = detail::Reconcile(reads);
  if (kept.empty()) return 0;
  return kept.front().code.text == want ? 1 : -1;
}

void BM_SearchAlone(benchmark::State& state) {
  const auto& set = samples();
  if (set.empty()) {
    state.SkipWithError("no code set: run scripts/make-code-set");
    return;
  }
  const Search& search = allSearches()[std::size_t(state.range(0))].second;
  state.SetLabel(allSearches()[std::size_t(state.range(0))].first);
  int right = 0, wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    right = wrong = 0;
    for (const Sample& s : set) {
      const int j = judge(search({s.lum, s.width, s.height}), s.want);
      right += j > 0, wrong += j < 0;
    }
  }
  state.counters["images"] = double(set.size());
  state.counters["right"] = right;
  state.counters["wrong"] = wrong;
  state.counters["ms_per_image"] = msPerImage(start, set.size(), state.iterations());
}
BENCHMARK(BM_SearchAlone)->DenseRange(0, int(allSearches().size()) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThoroughOrder(benchmark::State& state) {
  const auto& set = samples();
  if (set.empty()) {
    state.SkipWithError("no code set: run scripts/make-code-set");
    return;
  }
  std::vector<int> added(searches().size());
  int wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::fill(added.begin(), added.end(), 0);
    wrong = 0;
    for (const Sample& s : set) {
      for (std::size_t k = 0; k < searches().size(); ++k) {
        const int j = judge(searches()[k].second({s.lum, s.width, s.height}), s.want);
        if (j == 0) continue;
        if (j > 0) ++added[k];
        else ++wrong;
        break;
      }
    }
  }
  for (std::size_t k = 0; k < searches().size(); ++k) state.counters["added_by_" + searches()[k].first] = added[k];
  state.counters["wrong"] = wrong;
  state.counters["ms_per_image"] = msPerImage(start, set.size(), state.iterations());
}
BENCHMARK(BM_ThoroughOrder)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SearchOnLargePhoto(benchmark::State& state) {
  static const auto photo =
      media::Load((fs::path(TAMRIX_SOURCE_DIR) / "bench" / "data" / "photo-4000x3000.jpg").string());
  if (!photo) {
    state.SkipWithError("no photo: run scripts/make-bench-images");
    return;
  }
  static const std::vector<std::uint8_t> lum = detail::LuminanceOf(*photo);
  const auto& [name, search] = allSearches()[std::size_t(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(search({lum, photo->Width(), photo->Height()}));
}
BENCHMARK(BM_SearchOnLargePhoto)->DenseRange(0, int(allSearches().size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
