// What each search of the thorough decode reads on the degraded code set (scripts/make-code-set,
// in bench/data/code-set, or the set in $TAMRIX_CODE_SET, e.g. bench/data/retail-set from
// scripts/make-retail-set), and what it costs: every search alone over the whole set (counters
// right and wrong, time per image), and the thorough order, counting the images each search is
// the first to read (added_by_<search>). The images are decoded and turned into luminance
// before timing. Also each search on a 4000 x 3000 photo without any code (bench/data, from
// scripts/make-bench-images), where every search runs to its end. bench/code_set.sh compares the
// whole mode with zbarimg.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codes/code128_edges.hpp"
#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/code_search.hpp"
#include "tamrix/media/codes/ean_evidence.hpp"
#include "tamrix/media/codes/luminance.hpp"
#include "tamrix/media/decode.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = tamrix::media;
namespace detail = tamrix::media::detail;

// One image of the set, ready for the searches: its luminance, its size in pixels and the text its
// code should give.
struct Sample {
  std::vector<std::uint8_t> lum;
  int width = 0, height = 0;
  std::string want;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> set = [] {
    std::vector<Sample> out;
    const char* chosen = std::getenv("TAMRIX_CODE_SET");
    const fs::path dir = chosen ? fs::path(chosen) : fs::path(TAMRIX_SOURCE_DIR) / "bench" / "data" / "code-set";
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
  // The mean over images and iterations: 2000 ms for 100 images in 2 iterations gives 10 ms. Call
  // it after the timing loop, with at least one image.
  return took.count() / double(images) / double(n);
}

using Search = std::function<std::vector<detail::CodeRead>(detail::LumImage)>;

// Gives at most one read. A QR code ends the search at once; otherwise Code 128 is tried before
// EAN/UPC and the first hit wins.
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
    // The names and functions are moved into a static list, so an index stands for the same search
    // during the whole run.
    for (auto& s : detail::ThoroughSearches(1)) l.emplace_back(std::string(s.name), std::move(s.run));
    return l;
  }();
  return list;
}

// Those, and our own Code 128 reader alone (part of "edges" in the order).
const std::vector<std::pair<std::string, Search>>& allSearches() {
  static const std::vector<std::pair<std::string, Search>> list = [] {
    // Works on a copy and appends at the end, so the indices of searches() stay valid in this list
    // too.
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
  // Only the first code left after Reconcile is compared; further ones do not change the verdict.
  return kept.front().code.text == want ? 1 : -1;
}

// The same, of the reads that the picture bears out.
int judgeBorneOut(detail::LumImage img, std::vector<detail::CodeRead> reads, const std::string& want) {
  std::erase_if(reads, [&](const detail::CodeRead& r) { return !detail::EvidenceHolds(img, r); });
  return judge(reads, want);
}

void BM_SearchAlone(benchmark::State& state) {
  const auto& set = samples();
  if (set.empty()) {
    state.SkipWithError("no code set: run scripts/make-code-set");
    return;
  }
  const Search& search = allSearches()[std::size_t(state.range(0))].second;
  state.SetLabel(allSearches()[std::size_t(state.range(0))].first);
  int right = 0, wrong = 0, rightChecked = 0, wrongChecked = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    right = wrong = rightChecked = wrongChecked = 0;
    for (const Sample& s : set) {
      const detail::LumImage img{s.lum, s.width, s.height};
      const auto reads = search(img);
      const int j = judge(reads, s.want);
      right += j > 0, wrong += j < 0;
      const int k = judgeBorneOut(img, reads, s.want);
      rightChecked += k > 0, wrongChecked += k < 0;
    }
  }
  state.counters["images"] = double(set.size());
  state.counters["right"] = right;
  state.counters["wrong"] = wrong;
  // What is left once the picture must bear the EAN/UPC reads out.
  state.counters["right_borne_out"] = rightChecked;
  state.counters["wrong_borne_out"] = wrongChecked;
  state.counters["ms_per_image"] = msPerImage(start, set.size(), state.iterations());
}
BENCHMARK(BM_SearchAlone)->DenseRange(0, int(allSearches().size()) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThoroughOrder(benchmark::State& state) {
  const auto& set = samples();
  if (set.empty()) {
    state.SkipWithError("no code set: run scripts/make-code-set");
    return;
  }
  // One counter per search, under the same index as in searches().
  std::vector<int> added(searches().size());
  int wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::fill(added.begin(), added.end(), 0);
    wrong = 0;
    for (const Sample& s : set) {
      for (std::size_t k = 0; k < searches().size(); ++k) {
        const int j = judge(searches()[k].second({s.lum, s.width, s.height}), s.want);
        // Only an image that gave nothing goes on to the next search. If search 0 reads nothing
        // and search 1 reads the right text, added[1] grows and the rest are not run.
        if (j == 0) continue;
        if (j > 0) ++added[k];
        else ++wrong;
        // A wrong read ends the image as well, so a later search gets no chance to correct it.
        // Images that no search reads appear in no counter.
        break;
      }
    }
  }
  for (std::size_t k = 0; k < searches().size(); ++k) state.counters["added_by_" + searches()[k].first] = added[k];
  state.counters["wrong"] = wrong;
  state.counters["ms_per_image"] = msPerImage(start, set.size(), state.iterations());
}
BENCHMARK(BM_ThoroughOrder)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole thorough procedure with one of its rules relaxed at a time: the reads each rule
// costs and the wrong texts it removes. The images are read on four threads.
struct RuleVariant {
  const char* name;
  detail::ThoroughRules rules;
};

const std::vector<RuleVariant>& ruleVariants() {
  static const std::vector<RuleVariant> v = [] {
    std::vector<RuleVariant> out;
    detail::ThoroughRules r;
    out.push_back({"every_rule", r});
    r.evidence.check = false;
    out.push_back({"no_evidence", r});
    r = {};
    r.evidence.quietZones = false;
    out.push_back({"no_quiet_zones", r});
    r = {};
    r.evidence.digitMargin = 0;
    out.push_back({"digits_not_compared", r});
    r = {};
    r.evidence.digitMargin = 1;
    out.push_back({"digit_merely_best", r});
    r = {};
    r.evidence.lines = 1;
    out.push_back({"one_line", r});
    r = {};
    r.evidence.reread = false;
    out.push_back({"no_reread", r});
    r = {};
    r.nearestCentre = false;
    out.push_back({"first_read_not_nearest_centre", r});
    return out;
  }();
  return v;
}

void BM_ThoroughRules(benchmark::State& state) {
  const auto& set = samples();
  if (set.empty()) {
    state.SkipWithError("no code set: run scripts/make-code-set");
    return;
  }
  const RuleVariant& variant = ruleVariants()[std::size_t(state.range(0))];
  state.SetLabel(variant.name);
  std::atomic<int> right = 0, wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    right = wrong = 0;
    std::atomic<std::size_t> next = 0;
    {
      std::vector<std::jthread> threads;
      threads.reserve(4);
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
          for (std::size_t i = next++; i < set.size(); i = next++) {
            const Sample& s = set[i];
            const auto read = detail::ReadThorough({s.lum, s.width, s.height}, variant.rules);
            if (read) ++(read->code.text == s.want ? right : wrong);
          }
        });
      }
    }
  }
  state.counters["images"] = double(set.size());
  state.counters["right"] = right.load();
  state.counters["wrong"] = wrong.load();
  state.counters["ms_per_image_4_threads"] = msPerImage(start, set.size(), state.iterations());
}
BENCHMARK(BM_ThoroughRules)
    ->DenseRange(0, int(ruleVariants().size()) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
