// Our own check of EAN/UPC reads against the picture: each rule rejects the misread it is there
// for, and the symbol's own text passes. Symbols are painted from their module patterns, blurred
// and noised, so that the geometry is known exactly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tamrix/media/codes/bar_regions.hpp"
#include "tamrix/media/codes/ean_evidence.hpp"
#include "tamrix/media/codes/gtin.hpp"

namespace media = tamrix::media;
namespace detail = tamrix::media::detail;
using media::CodeFormat;
using media::DecodedCode;

namespace {

// A painted picture of one symbol: its luminance and where the symbol lies.
struct Picture {
  std::vector<std::uint8_t> lum;
  int width = 0, height = 0;
  detail::CodeRead read;  // the symbol's own text and position
};

struct Scene {
  DecodedCode code;
  double px = 2.0;        // pixels a module
  int barRows = 60;       // rows of bars
  double sigma = 0.7;     // blur in pixels
  int quiet = 12;         // light modules before the symbol
  int after = 12;         // light modules after it (cut by the picture's edge when small)
  int extraBars = 0;      // bars and spaces of one module each after a two-module gap
  bool mirrored = false;  // painted right to left
};

// The symbol's modules on a light label, blurred by a Gaussian along the rows, with a little
// noise; bars dark (40), light 210.
Picture paint(const Scene& s) {
  std::vector<bool> modules = detail::EanModules(s.code);
  const int symbolModules = int(modules.size());
  std::vector<bool> line(std::size_t(s.quiet), false);
  line.insert(line.end(), modules.begin(), modules.end());
  if (s.extraBars > 0) {
    line.push_back(false), line.push_back(false);
    for (int i = 0; i < s.extraBars; ++i) line.push_back(i % 3 != 1);
  }
  line.resize(line.size() + std::size_t(s.after), false);
  Picture p;
  p.width = int(std::ceil(double(line.size()) * s.px));
  p.height = s.barRows + 20;
  std::vector<double> row(std::size_t(p.width));
  for (int x = 0; x < p.width; ++x) {
    // Each pixel the share of its width that lies on a bar.
    double dark = 0;
    for (int k = 0; k < 8; ++k) {
      const auto m = std::size_t((x + (k + 0.5) / 8) / s.px);
      dark += m < line.size() && line[m] ? 1.0 / 8 : 0;
    }
    row[std::size_t(x)] = 210 - 170 * dark;
  }
  if (s.mirrored) std::reverse(row.begin(), row.end());
  std::vector<double> blurred(row.size());
  const int r = int(std::ceil(3 * s.sigma));
  for (int x = 0; x < p.width; ++x) {
    double sum = 0, weight = 0;
    for (int k = -r; k <= r; ++k) {
      const int at = std::clamp(x + k, 0, p.width - 1);
      const double g = std::exp(-0.5 * k * k / (s.sigma * s.sigma));
      sum += g * row[std::size_t(at)], weight += g;
    }
    blurred[std::size_t(x)] = sum / weight;
  }
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 4);
  p.lum.resize(std::size_t(p.width) * std::size_t(p.height));
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double v = y >= 10 && y < 10 + s.barRows ? blurred[std::size_t(x)] : 210;
      p.lum[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
          std::uint8_t(std::clamp(v + noise(rng), 0.0, 255.0));
    }
  }
  const int x0 = int(s.quiet * s.px), x1 = int((s.quiet + symbolModules) * s.px), y0 = 10 + s.barRows / 3,
            y1 = 10 + 2 * s.barRows / 3;
  p.read.code = s.code;
  p.read.code.position = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  p.read.box = detail::BoxAround(p.read.code.position);
  return p;
}

Scene scene(DecodedCode code, double px = 2.0, double sigma = 0.7) {
  Scene s;
  s.code = std::move(code), s.px = px, s.sigma = sigma;
  return s;
}

bool holds(const Picture& p, const DecodedCode& claimed, const detail::EvidenceRules& rules = {}) {
  detail::CodeRead read = p.read;
  read.code.text = claimed.text, read.code.format = claimed.format;
  return detail::EvidenceHolds({p.lum, p.width, p.height}, read, rules);
}

const DecodedCode kEan13{"5901234123457", CodeFormat::kEAN13};

TEST(EanEvidence, TheSymbolsOwnTextHolds) {
  const std::vector<Scene> scenes = {
      scene(kEan13),
      scene(kEan13, 1.4, 0.8),  // 1.4 pixels a module
      scene(kEan13, 3.0, 2.0),  // blurred over two thirds of a module
      scene({"0012345678905", CodeFormat::kUPCA}),
      scene({"96385074", CodeFormat::kEAN8}),
      scene({"01234565", CodeFormat::kUPCE}),
      scene({"04252614", CodeFormat::kUPCE}),
  };
  for (const Scene& s : scenes) {
    const Picture p = paint(s);
    EXPECT_TRUE(holds(p, s.code)) << s.code.text << " at " << s.px << " px a module";
    // Read the other way along the line, as a reader of the reversed row reports it.
    Picture reversed = p;
    auto& pos = reversed.read.code.position;
    std::swap(pos[0], pos[1]), std::swap(pos[2], pos[3]);
    EXPECT_TRUE(holds(reversed, s.code)) << s.code.text << " reversed";
  }
  EXPECT_TRUE(holds(paint(scene(kEan13)), {"not checked here", CodeFormat::kQRCode})) << "left to its reader";
}

// Each misread, and the rule that refuses it: with that rule relaxed, the misread passes.
TEST(EanEvidence, EachRuleRefusesItsMisread) {
  struct Case {
    const char* what;
    Scene scene;
    DecodedCode claimed;
    detail::EvidenceRules relaxed;
    int modules = 0;  // when set, the claimed symbol spans the painted one's first modules only
  };
  // Two digits changed by +1 and -1 at places of the same weight: the check digit still passes.
  const DecodedCode twoDigits{"5911134123457", CodeFormat::kEAN13};
  ASSERT_TRUE(detail::GtinCheckPasses(twoDigits.text));
  const DecodedCode upce{"01234565", CodeFormat::kUPCE};
  std::vector<Case> cases = {
      {"two digits changed", scene(kEan13), twoDigits, {.digitMargin = 0}},
      {"a symbol followed by more bars", scene(upce), upce, {.quietZones = false}},
      {"cut by the picture's edge", scene(kEan13), kEan13, {.quietZones = false}},
      {"bars too short for two lines", scene(kEan13), kEan13, {.lines = 1}},
  };
  // A UPC-E is the left half of an EAN-13 and its centre guard; after this one's right-half
  // first digit (6) come four light modules.
  cases.push_back({"a UPC-E inside an EAN-13",
                   scene({"9824553656672", CodeFormat::kEAN13}),
                   {"18245539", CodeFormat::kUPCE},
                   {.quietZones = false},
                   51});
  cases[1].scene.extraBars = 20;
  cases[2].scene.after = 2;
  cases[3].scene.barRows = 7;
  for (const Case& k : cases) {
    Picture p = paint(k.scene);
    if (k.modules > 0) {
      auto& pos = p.read.code.position;
      pos[1].x = pos[2].x = pos[0].x + int(k.modules * k.scene.px);
      p.read.box = detail::BoxAround(pos);
    }
    EXPECT_FALSE(holds(p, k.claimed)) << k.what;
    EXPECT_TRUE(holds(p, k.claimed, k.relaxed)) << k.what << ": refused by another rule";
  }
}

// A read whose reader got digits wrong is reread from the picture: the digits that fit best
// there, when they make a valid symbol the picture bears out; the symbol's own text is not
// "reread", and nothing is read where nothing valid fits.
TEST(EanEvidence, RereadsWhatThePictureShows) {
  struct Case {
    const char* what;
    const char* painted;
    CodeFormat format;  // of the painted symbol and of the read
    const char* claimed;
    const char* want;  // nullptr: nothing reread
  };
  const std::array<Case, 4> cases = {{
      {"two digits wrong", "5901234123457", CodeFormat::kEAN13, "5911134123457", "5901234123457"},
      {"a UPC-A digit wrong", "0012345678905", CodeFormat::kUPCA, "0012345878909", "0012345678905"},
      {"an EAN-8 digit wrong", "96385074", CodeFormat::kEAN8, "96395073", "96385074"},
      {"its own text", "5901234123457", CodeFormat::kEAN13, "5901234123457", nullptr},
  }};
  for (const Case& k : cases) {
    const Picture p = paint(scene({k.painted, k.format}));
    detail::CodeRead read = p.read;
    read.code.text = k.claimed, read.code.format = k.format;
    const auto got = detail::EanReread({p.lum, p.width, p.height}, read);
    EXPECT_EQ(got ? std::optional(got->text) : std::nullopt, k.want ? std::optional(std::string(k.want)) : std::nullopt)
        << k.what;
    if (got) {
      EXPECT_EQ(got->format, k.format) << k.what;
    }
  }
}

// Symbols too blurred for the readers, found as areas of bars and read by fitting the digits'
// patterns; nothing is read where no symbol is.
TEST(EanReadIn, ReadsBlurredSymbols) {
  struct Case {
    const char* what;
    Scene scene;
    std::optional<std::string> want;
  };
  std::vector<Case> cases = {
      {"EAN-13 blurred over 0.6 modules", scene(kEan13, 2.5, 1.5), kEan13.text},
      {"UPC-A", scene({"0036000291452", CodeFormat::kUPCA}, 2.5, 1.5), "0036000291452"},
      {"EAN-8", scene({"96385074", CodeFormat::kEAN8}, 2.5, 1.5), "96385074"},
      {"UPC-E", scene({"04252614", CodeFormat::kUPCE}, 2.5, 1.5), "04252614"},
      {"EAN-13 right to left", scene(kEan13, 2.5, 1.5), kEan13.text},
      {"EAN-13 blurred over two modules", scene(kEan13, 2.0, 4.0), std::nullopt},
  };
  cases[4].scene.mirrored = true;
  for (const Case& k : cases) {
    const Picture p = paint(k.scene);
    const detail::LumImage img{p.lum, p.width, p.height};
    const std::vector<detail::BarRegion> regions = detail::FindBarRegions(img, 4);
    ASSERT_EQ(regions.empty(), !k.want) << k.what;
    if (regions.empty()) continue;
    EXPECT_GT(std::abs(regions[0].ux), 0.99f) << k.what << ": across the bars is along the rows";
    const auto got = detail::EanReadIn(img, regions[0], {.digitMargin = 1.6f});
    EXPECT_EQ(got ? std::optional(got->text) : std::nullopt, k.want) << k.what;
  }
  // Stripes of print are no bars: no area, or none that reads.
  std::vector<std::uint8_t> stripes(std::size_t(300) * 80);
  for (std::size_t i = 0; i < stripes.size(); ++i) {
    const std::size_t x = i % 300, y = i / 300;
    stripes[i] = std::uint8_t(128 + 80 * std::sin(double(x) * 0.5 + double(y) * 0.1));
  }
  const detail::LumImage img{stripes, 300, 80};
  for (const detail::BarRegion& r : detail::FindBarRegions(img, 4)) EXPECT_FALSE(detail::EanReadIn(img, r).has_value());
}

TEST(EanEvidence, ModulesOfEachSymbology) {
  // Guards, digits and lengths per symbology; the UPC-E patterns as zint draws them.
  EXPECT_EQ(detail::EanModules(kEan13).size(), 95u);
  EXPECT_EQ(detail::EanModules({"96385074", CodeFormat::kEAN8}).size(), 67u);
  const std::vector<bool> upce = detail::EanModules({"01234565", CodeFormat::kUPCE});
  ASSERT_EQ(upce.size(), 51u);
  std::string bits;
  for (const bool b : upce) bits += b ? '1' : '0';
  EXPECT_EQ(bits, "101011001100100110111101001110101110010101111010101");
  EXPECT_TRUE(detail::EanModules({"5901234123457x", CodeFormat::kEAN13}).empty());
  EXPECT_TRUE(detail::EanModules({"21234565", CodeFormat::kUPCE}).empty());
}

}  // namespace
