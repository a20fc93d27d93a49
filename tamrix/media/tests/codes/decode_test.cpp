// The decode entry with a choice of effort: the default effort gives exactly what DecodeAll gives,
// the thorough one reads what the default passes miss, and no search returns a wrong text. Codes
// are made by qrencode, zint and our generator, degraded with ImageMagick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamrix/media/barcode.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codes/code128.hpp"
#include "tamrix/media/codes/code128_edges.hpp"
#include "tamrix/media/codes/code_search.hpp"
#include "tamrix/media/codes/gtin.hpp"
#include "tamrix/media/codes/luminance.hpp"
#include "tamrix/media/decode.hpp"
#include "tamrix/media/qrcode.hpp"
#include "tamrix/media/tests/support/paint.hpp"

namespace fs = std::filesystem;
namespace media = tamrix::media;
using media::CodeFormat;
using media::DecodedCode;
using media::DecodeEffort;

namespace {

constexpr media::DecodeOptions kThorough{.effort = DecodeEffort::kThorough};
constexpr media::DecodeOptions kSpecified{.effort = DecodeEffort::kSpecified};

const char* const kIM = "/usr/bin/convert-im6.q16";

class Decode : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "tamrix-decode-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path file(const std::string& name) { return dir_ / name; }

  static std::string convert() { return fs::exists(kIM) ? kIM : "convert"; }

  static int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

  // The image made by `cmd` (which writes `name`), loaded.
  static media::Canvas made(const std::string& name, const std::string& cmd) {
    EXPECT_EQ(run(cmd), 0) << cmd;
    auto c = media::Load(file(name).string());
    EXPECT_TRUE(c.has_value()) << name;
    return c ? std::move(*c) : media::New(1, 1);
  }

  // A zint symbol (type `b`, data `d`) at two pixels a module, without human-readable text.
  static std::string zint(int b, const std::string& d, const std::string& name) {
    return "zint -b " + std::to_string(b) + " --notext -d '" + d + "' -o '" + file(name).string() + "'";
  }

  static std::string text(const tamrix::Result<DecodedCode>& r) {
    return r ? r->text : "<" + r.error().message() + ">";
  }

  static fs::path dir_;
};

fs::path Decode::dir_;

TEST(FormatName, AsThePlatformReaderSpellsThem) {
  const std::vector<std::pair<CodeFormat, std::string_view>> cases = {
      {CodeFormat::kQRCode, "QRCode"}, {CodeFormat::kEAN13, "EAN-13"}, {CodeFormat::kEAN8, "EAN-8"},
      {CodeFormat::kUPCA, "UPC-A"},    {CodeFormat::kUPCE, "UPC-E"},   {CodeFormat::kCode128, "Code128"},
  };
  for (const auto& [f, name] : cases) EXPECT_EQ(media::FormatName(f), name);
}

// The default effort is DecodeAll(c) with the symbology added, found or not, error text included.
TEST_F(Decode, SpecifiedEffortIsDecodeAll) {
  struct Case {
    std::string name, cmd;
    std::string want;  // empty: not found by the default passes
    CodeFormat format;
  };
  const std::string im = convert();
  const std::vector<Case> cases = {
      {"qr.png", "qrencode -s 4 -o '" + file("qr.png").string() + "' 'default effort'", "default effort",
       CodeFormat::kQRCode},
      {"ean13.png", zint(13, "590123412345", "ean13.png"), "5901234123457", CodeFormat::kEAN13},
      {"ean8.png", zint(13, "9638507", "ean8.png"), "96385074", CodeFormat::kEAN8},
      {"upca.png", zint(34, "01234567890", "upca.png"), "0012345678905", CodeFormat::kUPCA},
      {"upce.png", zint(37, "0123456", "upce.png"), "01234565", CodeFormat::kUPCE},
      {"c128.png", zint(20, "Code-128 text", "c128.png"), "Code-128 text", CodeFormat::kCode128},
      {"c128-ext.png", zint(20, "café", "c128-ext.png"), "café", CodeFormat::kCode128},
      // Turned by 90 degrees, and high up in a tall picture: the default passes miss both.
      {"turned.png",
       zint(20, "turned", "turned-in.png") + " && " + im + " '" + file("turned-in.png").string() +
           "' -rotate 90 -bordercolor white -border 40 '" + file("turned.png").string() + "'",
       "", CodeFormat::kCode128},
      {"high.png",
       zint(13, "590123412345", "high-in.png") + " && " + im + " '" + file("high-in.png").string() +
           "' -background white -gravity north -extent 300x900 '" + file("high.png").string() + "'",
       "", CodeFormat::kEAN13},
      {"plain.png", im + " -size 120x80 xc:gray60 '" + file("plain.png").string() + "'", "", CodeFormat::kQRCode},
  };
  for (const Case& k : cases) {
    const media::Canvas c = made(k.name, k.cmd);
    const auto old = media::DecodeAll(c);
    const auto now = media::DecodeAll(c, kSpecified);
    ASSERT_EQ(old.has_value(), now.has_value()) << k.name;
    if (old) {
      EXPECT_EQ(now->text, *old) << k.name;
      EXPECT_EQ(now->format, k.format) << k.name;
      EXPECT_EQ(now->text, k.want) << k.name;
    } else {
      EXPECT_EQ(now.error().message(), old.error().message()) << k.name;
      EXPECT_EQ(k.want, "") << k.name << " read as " << text(now);
    }
  }
}

// Each case defeats the default passes and is read by one of the further searches.
TEST_F(Decode, ThoroughReadsWhatTheDefaultPassesMiss) {
  struct Case {
    std::string name, cmd;
    DecodedCode want;
  };
  const std::string im = convert();
  auto from = [&](const std::string& in, const std::string& ops, const std::string& out) {
    // A fixed seed: the noise, and so the image, is the same on every run.
    return " && " + im + " -seed 7 '" + file(in).string() + "' " + ops + " '" + file(out).string() + "'";
  };
  const std::vector<Case> cases = {
      {"t-turned.png",
       zint(20, "turned 90", "t-turned-in.png") +
           from("t-turned-in.png", "-rotate 90 -bordercolor white -border 40", "t-turned.png"),
       {"turned 90", CodeFormat::kCode128}},
      {"t-high.png",
       zint(13, "400638133393", "t-high-in.png") +
           from("t-high-in.png", "-background white -gravity north -extent 300x900", "t-high.png"),
       {"4006381333931", CodeFormat::kEAN13}},
      {"t-tilted.png",
       zint(34, "03600029145", "t-tilted-in.png") +
           from("t-tilted-in.png", "-background white -rotate 65 -bordercolor white -border 30", "t-tilted.png"),
       {"0036000291452", CodeFormat::kUPCA}},
      {"t-blurred.png",
       zint(13, "5012345", "t-blurred-in.png") +
           from("t-blurred-in.png", "-filter point -resize 125% -bordercolor white -border 30 -gaussian-blur 0x1.8",
                "t-blurred.png"),
       {"50123452", CodeFormat::kEAN8}},
      {"t-dim.png",
       "qrencode -s 3 -o '" + file("t-dim-in.png").string() + "' 'dim and grey'" +
           from("t-dim-in.png", "-bordercolor white -border 60 +level 44%,56% -attenuate 0.4 +noise Gaussian",
                "t-dim.png"),
       {"dim and grey", CodeFormat::kQRCode}},
  };
  for (const Case& k : cases) {
    const media::Canvas c = made(k.name, k.cmd);
    EXPECT_FALSE(media::DecodeAll(c).has_value()) << k.name << ": the default passes read it";
    const auto got = media::DecodeAll(c, kThorough);
    EXPECT_EQ(text(got), k.want.text) << k.name;
    if (got) {
      EXPECT_EQ(got->format, k.want.format) << k.name;
    }
  }
}

// Code 128 texts beyond ASCII need FNC4, which the edge-based scanner drops ("café" would read
// "cafi"): however blurred the symbol, a thorough read is the right text or nothing.
TEST_F(Decode, ExtendedCode128IsNeverMisread) {
  const std::string im = convert();
  for (const double sigma : {0.0, 1.0, 1.6, 2.2, 3.0}) {
    const std::string name = "ext-" + std::to_string(int(sigma * 10)) + ".png";
    const media::Canvas c = made(name, zint(20, "café Größe", "ext-in.png") + " && " + im + " '" +
                                           file("ext-in.png").string() + "' -bordercolor white -border 30 -blur 0x" +
                                           std::to_string(sigma) + " '" + file(name).string() + "'");
    const auto got = media::DecodeAll(c, kThorough);
    if (got) {
      EXPECT_EQ(got->text, "café Größe") << name;
    }
    if (sigma == 0.0) {
      // Our own edge-based reader decodes zint's FNC4 characters.
      const auto lum = media::detail::LuminanceOf(c);
      const auto row = std::span(lum).subspan(std::size_t(c.Height() / 2) * std::size_t(c.Width()),
                                              std::size_t(c.Width()));
      const auto line = media::detail::ReadCode128Line(row);
      EXPECT_EQ(line ? line->text : "<none>", "café Größe");
    }
    for (const DecodedCode& code : media::DecodeEvery(c, kThorough)) EXPECT_EQ(code.text, "café Größe") << name;
  }
}

TEST_F(Decode, EveryCodeInTheImageQrFirst) {
  const std::string im = convert();
  const media::Canvas c = made("every.png", "qrencode -s 4 -o '" + file("e-qr.png").string() + "' 'the QR code' && " +
                                                zint(13, "590123412345", "e-ean.png") + " && " +
                                                zint(20, "and Code 128", "e-128.png") + " && " + im +
                                                " -size 900x700 xc:white '" + file("e-ean.png").string() +
                                                "' -geometry +20+20 -composite '" + file("e-128.png").string() +
                                                "' -geometry +20+400 -composite '" + file("e-qr.png").string() +
                                                "' -geometry +600+300 -composite '" + file("every.png").string() + "'");
  const std::vector<DecodedCode> want = {{"the QR code", CodeFormat::kQRCode},
                                         {"and Code 128", CodeFormat::kCode128},
                                         {"5901234123457", CodeFormat::kEAN13}};
  // The default passes look at the middle rows only, where the Code 128 symbol lies.
  EXPECT_EQ(media::DecodeEvery(c, kSpecified), std::vector<DecodedCode>(want.begin(), want.begin() + 2));
  auto every = media::DecodeEvery(c, kThorough);
  ASSERT_EQ(every.size(), 3u);
  EXPECT_EQ(every[0], want[0]);
  for (const DecodedCode& w : want) EXPECT_NE(std::find(every.begin(), every.end(), w), every.end()) << w.text;
  // One code per call, the QR code preferred.
  EXPECT_EQ(text(media::DecodeAll(c, kThorough)), "the QR code");
  EXPECT_TRUE(media::DecodeEvery(media::New(50, 40, "#888"), kThorough).empty());
}

// A small slice of the degraded set: the thorough search reads everything the default passes
// read, with the same text, and never a text other than the one in the code. Tiny and empty
// images and the image-decoder fuzz corpus go through every search without failing.
TEST_F(Decode, DegradedSliceAndOddImages) {
  const fs::path set = file("set");
  ASSERT_EQ(run(std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-code-set --out '" + set.string() +
                "' --sample 14 --jobs 2 --seed 5 --tool '" + (fs::current_path() / "bin" / "tamrix").string() + "'"),
            0);
  std::ifstream manifest(set / "manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  int rows = 0;
  while (std::getline(manifest, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    const std::string hex = line.substr(line.rfind('\t') + 1);
    std::string want;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) want.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    auto c = media::Load((set / name).string());
    ASSERT_TRUE(c.has_value()) << name;
    const auto specified = media::DecodeAll(*c);
    const auto thorough = media::DecodeAll(*c, kThorough);
    if (specified) {
      EXPECT_EQ(text(thorough), *specified) << name;
    }
    if (thorough) {
      EXPECT_EQ(thorough->text, want) << name;
    }
    for (const DecodedCode& code : media::DecodeEvery(*c, kThorough)) EXPECT_EQ(code.text, want) << name;
    ++rows;
  }
  EXPECT_EQ(rows, 14);

  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 200}, {200, 2}, {39, 41}}) {
    const media::Canvas c = media::New(w, h, "#000");
    EXPECT_FALSE(media::DecodeAll(c, kThorough).has_value()) << w << "x" << h;
    EXPECT_TRUE(media::DecodeEvery(c, kThorough).empty()) << w << "x" << h;
  }
  for (const auto& entry : fs::directory_iterator(fs::path(TAMRIX_SOURCE_DIR) / "fuzz" / "corpus" / "load")) {
    auto c = media::Load(entry.path().string());
    if (!c) continue;
    (void)media::DecodeAll(*c, kThorough);
    (void)media::DecodeEvery(*c, kThorough);
  }
}

// Retail photos (curved, glossy, blurred, low-resolution, turned, two codes): whatever the
// thorough search reads, one code or all of them, is the code in the picture. On these the
// readers' own checks alone returned wrong numbers that passed the check digit: two digits
// changed, a UPC-E found inside an EAN-13, an EAN-8 from a blur; a few others beside them.
TEST_F(Decode, RetailPhotosAreNeverMisread) {
  const fs::path set = file("retail");
  ASSERT_EQ(run(std::string(TAMRIX_SOURCE_DIR) + "/scripts/make-retail-set --out '" + set.string() +
                "' --jobs 2 --pick 16,204,334,344,412,464,527,625,754,777,795,0,37,74,111,213,250,287"),
            0);
  std::ifstream manifest(set / "manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    const std::string hex = line.substr(line.rfind('\t') + 1);
    std::string want;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) want.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    auto c = media::Load((set / name).string());
    ASSERT_TRUE(c.has_value()) << name;
    if (const auto got = media::DecodeAll(*c, kThorough)) {
      EXPECT_EQ(got->text, want) << name;
    }
    for (const DecodedCode& code : media::DecodeEvery(*c, kThorough)) EXPECT_EQ(code.text, want) << name;
  }
}

TEST(Gtin, CheckDigits) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"5901234123457", true}, {"5901234123458", false}, {"0012345678905", true},  {"96385074", true},
      {"96385075", false},     {"590123412345", false},  {"59012341234a7", false}, {"", false},
  };
  for (const auto& [digits, ok] : cases) EXPECT_EQ(media::detail::GtinCheckPasses(digits), ok) << digits;
}

TEST(Gtin, UpcEExpansion) {
  // One case per compression rule (the last of the six digits), checked against zint's symbols.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01234565", "012345000065"},
      {"04252614", "042100005264"},
      {"01234531", "012300000451"},
      {"01234349", "012340000039"},
      {"01234514", "012100003454"},
      {"1234567", ""},
      {"21234565", ""},
  };
  for (const auto& [upce, upca] : cases) EXPECT_EQ(media::detail::UpcEToUpcA(upce), upca) << upce;
  EXPECT_TRUE(media::detail::UpcECheckPasses("01234565"));
  EXPECT_FALSE(media::detail::UpcECheckPasses("01234566"));
}

TEST(Reconcile, DisagreementsKeepTheFirstPassOrNothing) {
  using media::detail::CodeRead;
  const auto read = [](std::string text, CodeFormat f, media::detail::Box b, bool first = false) {
    return CodeRead{DecodedCode{std::move(text), f}, b, first};
  };
  const media::detail::Box a{10, 10, 200, 60}, overlapsA{150, 40, 300, 90}, apart{400, 400, 500, 450};
  struct Case {
    const char* what;
    std::vector<CodeRead> reads;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"agreeing reads are one code",
       {read("1", CodeFormat::kCode128, a), read("1", CodeFormat::kCode128, overlapsA)},
       {"1"}},
      {"a symbol read two ways is dropped",
       {read("1", CodeFormat::kCode128, a), read("2", CodeFormat::kCode128, overlapsA)},
       {}},
      {"the first pass's read wins",
       {read("2", CodeFormat::kCode128, overlapsA), read("1", CodeFormat::kCode128, a, true)},
       {"1"}},
      {"codes apart are both kept, QR first",
       {read("1", CodeFormat::kEAN8, a), read("q", CodeFormat::kQRCode, apart)},
       {"q", "1"}},
      {"a QR code does not conflict with a barcode over it",
       {read("1", CodeFormat::kEAN8, a), read("q", CodeFormat::kQRCode, overlapsA)},
       {"q", "1"}},
      {"the same text in two places is kept once",
       {read("1", CodeFormat::kEAN8, a), read("1", CodeFormat::kEAN8, apart)},
       {"1"}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> got;
    for (const CodeRead& r : media::detail::Reconcile(k.reads)) got.push_back(r.code.text);
    EXPECT_EQ(got, k.want) << k.what;
  }
}

TEST(ImageCopies, TurnedSharpenedStretched) {
  using media::detail::LumImage;
  const int w = 5, h = 3;
  std::vector<std::uint8_t> lum(std::size_t(w) * h);
  for (int i = 0; i < w * h; ++i) lum[std::size_t(i)] = std::uint8_t(i);
  const auto t = media::detail::Transposed({lum, w, h});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(t[std::size_t(x * h + y)], lum[std::size_t(y * w + x)]);

  // A soft dim edge, 100 to 120 over 8 pixels: stretched it spans three times as much; sharpened
  // it overshoots on both sides and keeps the flat ends.
  const int n = 120;
  std::vector<std::uint8_t> edge(std::size_t(n) * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < n; ++x)
      edge[std::size_t(y) * n + std::size_t(x)] = std::uint8_t(100 + std::clamp(x - 56, 0, 8) * 20 / 8);
  const auto s = media::detail::ContrastStretched({edge, n, 4});
  EXPECT_LT(s[n + 50], 100);
  EXPECT_GT(s[n + 70], 156);
  EXPECT_EQ(s[n + 0], s[n + 1]);
  const auto sh = media::detail::Sharpened({edge, n, 4});
  EXPECT_EQ(sh[n + 10], 100);
  EXPECT_EQ(sh[n + 110], 120);
  EXPECT_LT(*std::min_element(sh.begin() + n, sh.begin() + 2 * std::ptrdiff_t{n}), 100);
  EXPECT_GT(*std::max_element(sh.begin() + n, sh.begin() + 2 * std::ptrdiff_t{n}), 120);
}

}  // namespace

namespace {

// One row of a Code 128 symbol made by our generator at `px` pixels a module with ten modules of
// white on each side, blurred by a Gaussian of `sigma` pixels and given `contrast` levels
// between bars and spaces (at most 254).
std::vector<std::uint8_t> code128Line(const std::string& text, int px, double sigma, int contrast) {
  auto symbols = media::detail::Code128Symbols(text);
  const std::vector<bool> modules = media::detail::Code128Modules(*symbols);
  std::vector<double> v;
  v.reserve((modules.size() + 20) * std::size_t(px));
  for (int i = 0; i < 10 * px; ++i) v.push_back(1);
  for (const bool bar : modules)
    for (int i = 0; i < px; ++i) v.push_back(bar ? 0 : 1);
  for (int i = 0; i < 10 * px; ++i) v.push_back(1);
  std::vector<std::uint8_t> line(v.size());
  const int r = int(std::ceil(3 * sigma));
  for (std::size_t x = 0; x < v.size(); ++x) {
    double sum = 0, weight = 0;
    for (int k = -r; k <= r; ++k) {
      const auto at = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(x) + k, 0, std::ptrdiff_t(v.size()) - 1);
      const double g = sigma > 0 ? std::exp(-0.5 * k * k / (sigma * sigma)) : (k == 0);
      sum += g * v[std::size_t(at)], weight += g;
    }
    line[x] = std::uint8_t(std::lround(128 - contrast / 2.0 + contrast * sum / weight));
  }
  return line;
}

TEST(Code128Edges, ReadsBlurredLinesThatAThresholdMerges) {
  struct Case {
    std::string text;
    int px;
    double sigma;
    int contrast;
  };
  const std::vector<Case> cases = {
      {"Blur-128", 2, 0.0, 200},     {"Blur-128", 2, 1.2, 200}, {"1234567890", 2, 1.1, 120},
      {"Mixed 42 abc", 3, 1.5, 160}, {"dim", 3, 1.0, 30},       {"x", 1, 0.0, 250},
  };
  for (const Case& k : cases) {
    const auto line = code128Line(k.text, k.px, k.sigma, k.contrast);
    const auto read = media::detail::ReadCode128Line(line);
    ASSERT_TRUE(read.has_value()) << k.text << " sigma " << k.sigma;
    EXPECT_EQ(read->text, k.text);
    std::vector<std::uint8_t> reversed(line.rbegin(), line.rend());
    EXPECT_FALSE(media::detail::ReadCode128Line(reversed).has_value()) << "read backwards: " << k.text;
  }
  // The threshold of the default pass loses the narrow bars of the blurred lines.
  const auto blurred = code128Line("Blur-128", 2, 1.2, 200);
  const media::Canvas c = media::test::paint(int(blurred.size()), 8, [&](int x, int) {
    const std::uint8_t v = blurred[std::size_t(x)];
    return media::Color{v, v, v, 255};
  });
  EXPECT_FALSE(media::DecodeBarcode(c).has_value());
}

TEST(Code128Edges, RefusesDamagedSymbols) {
  auto line = code128Line("Check me", 3, 0.8, 200);
  ASSERT_TRUE(media::detail::ReadCode128Line(line).has_value());
  // Two modules of the first data symbol painted dark: the symbol or the check symbol fails.
  auto damaged = line;
  const std::size_t first = 30 + 11 * 3;
  for (std::size_t x = first; x < first + 6; ++x) damaged[x] = 28;
  EXPECT_FALSE(media::detail::ReadCode128Line(damaged).has_value());
  // No quiet zone in front of the start pattern.
  EXPECT_FALSE(media::detail::ReadCode128Line(std::span(line).subspan(28)).has_value());
  // Cut before the stop pattern ends.
  EXPECT_FALSE(media::detail::ReadCode128Line(std::span(line).first(line.size() - 36)).has_value());
}

}  // namespace

namespace {

// A low-resolution EAN-8 photo on which the platform reader's full search once found the symbol
// twice and aborted the process while merging the two reads.
TEST(DecodeFixtures, ASymbolFoundTwiceDoesNotAbort) {
  const auto c = media::Load(std::string(TAMRIX_SOURCE_DIR) + "/tamrix/media/tests/data/codes/ean8-read-turned.jpg");
  ASSERT_TRUE(c.has_value());
  const std::vector<DecodedCode> every = media::DecodeEvery(*c, kThorough);
  ASSERT_EQ(every.size(), 1u);
  EXPECT_EQ(every[0], (DecodedCode{"28488378", CodeFormat::kEAN8}));
}

// An EAN-13 whose right half a highlight washes out: its left half and centre guard are the
// pattern of a UPC-E, which the thorough decode once returned.
TEST(DecodeFixtures, AHighlightLeavesNoUpcEOfAnEan13) {
  const auto c =
      media::Load(std::string(TAMRIX_SOURCE_DIR) + "/tamrix/media/tests/data/codes/ean13-glare-right-half.jpg");
  ASSERT_TRUE(c.has_value());
  for (const DecodedCode& code : media::DecodeEvery(*c, kThorough))
    EXPECT_EQ(code, (DecodedCode{"4491511424861", CodeFormat::kEAN13}));
}

}  // namespace
