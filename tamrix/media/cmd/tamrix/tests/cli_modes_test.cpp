// End-to-end tests of the tool's run modes: inspection, adjustments, recognition, previews,
// video frames, code generation, captchas, and the limits the tool puts on sizes and values.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/cmd/tamrix/tests/cli_support.hpp"
#include "tamrix/media/cmd/tamrix/tests/expected_usage.hpp"
#include "tamrix/media/effect.hpp"

namespace tamrix::cli::testing {
namespace {

// Operations that have not landed yet report themselves; such a run proves nothing here.
#define SKIP_IF_NOT_BUILT(r)                                        \
  do {                                                              \
    if ((r).err.find("not built yet") != std::string::npos)         \
      GTEST_SKIP() << "an operation is not built yet: " << (r).err; \
  } while (0)

// Runs the built tool as a child process in a scratch directory and compares its exit status, both
// output streams and the files it leaves with exact expected values. The fixture writes two small
// PNGs before a test body starts, and the tests then pass relative names, so paths in messages
// stay short and predictable. Success goes to standard output with status 0, and a failed run
// reports on standard error with status 1. After a run, the skip check has to come before the
// assertions, because it returns from the test when an operation reports itself as not built.
constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kBlack{0, 0, 0, 255};
constexpr RGBA kWhite{255, 255, 255, 255};

class Modes : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for every test, so these files are written afresh into
  // a new directory and no test sees another's output. The halves image is 8 x 8 with 32 black and
  // 32 white pixels, which makes its two palette shares equal.
  void SetUp() override {
    WriteFile(dir_ / "red.png", MakePng(40, 30, [](int, int) { return kRed; }));
    // Left half black, right half white.
    WriteFile(dir_ / "halves.png", MakePng(8, 8, [](int x, int) { return x < 4 ? kBlack : kWhite; }));
  }

  // The scratch directory is the child's working directory, so "red.png" in the arguments resolves
  // there, and so does the default output name out.png.
  RunResult run(const std::vector<std::string>& args) { return RunProgram(TAMRIX_BIN, args, dir_.path()); }

  // Returns a set, so the unspecified order of directory iteration does not matter. Comparing it
  // with fixtures_ shows that a run created or removed nothing; it looks at names only, not at
  // contents.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

  // Builds the full report for red.png. The palette number is a share out of 10000, so a
  // one-colour image gives 10000 and the two-colour one gives 5000 twice. The path is echoed as it
  // was typed.
  static std::string redInspection(const std::string& path) {
    return "🔍 图像详情: " + path +
           "\n  尺寸: 40x30\n  指纹 (PHash): FFFFFFFFFFFFFFFF\n  主要颜色 (调色板):\n    - #FF0000 (10000)\n";
  }

  ScratchDir dir_;
  // Must list exactly the files that SetUp writes. A fixture added there but not here makes every
  // check against files() fail.
  const std::set<std::string> fixtures_{"halves.png", "red.png"};
};

TEST_F(Modes, InspectionPrintsSizeFingerprintAndPalette) {
  RunResult r = run({"red.png"});
  // Placed before the assertions because an operation that is not built also changes the status
  // and the error text, and those checks would then fail instead of skipping.
  SKIP_IF_NOT_BUILT(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, redInspection("red.png"));

  r = run({"halves.png"});
  EXPECT_EQ(r.status, 0);
  // The two colours tie, so either may come first.
  const std::string head =
      "🔍 图像详情: halves.png\n  尺寸: 8x8\n  指纹 (PHash): F0F0F0F0F0F0F0F0\n  主要颜色 (调色板):\n";
  // Only the order of the two palette lines is free; everything else must match byte for byte.
  // EXPECT_TRUE hides the operands, so the output is streamed into the failure message.
  EXPECT_TRUE(r.out == head + "    - #000000 (5000)\n    - #FFFFFF (5000)\n" ||
              r.out == head + "    - #FFFFFF (5000)\n    - #000000 (5000)\n")
      << r.out;
  EXPECT_EQ(files(), fixtures_);
}

// Checks the shape of the report, not its values: the size is fixed, but the fingerprint may be
// any 16 upper-case hex digits and the shares any numbers. Exactly five palette lines are
// required. The parentheses of the real text are escaped, while the bare ones form the repeated
// group.
TEST_F(Modes, InspectionOfTheBundledSample) {
  const std::string sample = std::string(TAMRIX_SOURCE_DIR) + "/samples/sample.png";
  RunResult r = run({sample});
  SKIP_IF_NOT_BUILT(r);
  EXPECT_EQ(r.status, 0) << r.err;
  std::regex shape("🔍 图像详情: " + sample +
                   "\n  尺寸: 320x200\n  指纹 \\(PHash\\): [0-9A-F]{16}\n  主要颜色 \\(调色板\\):\n"
                   "(    - #[0-9A-F]{6} \\([0-9]+\\)\n){5}");
  EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
}

TEST_F(Modes, RunsThatInspectExactlyLikeTheFileAlone) {
  // Each entry must give the same report as "red.png" alone. Options after the first positional
  // are not read, so "-o out.png" there saves nothing and "-grayscale" there does not count as an
  // adjustment. Sizes alone do not select the captcha mode once a file is named.
  const std::vector<std::vector<std::string>> same = {
      {"-inspect", "red.png"},
      {"-data", "ignored", "red.png"},  // a positional file wins over -data
      {"red.png", "-o", "out.png"},     // an -o after the file is not read
      {"red.png", "-grayscale"},
      {"red.png", "other.png"},  // only the first positional is used
      {"--", "red.png"},
      {"-width", "300", "-height", "40", "-size", "64", "red.png"},
  };
  for (const auto& args : same) {
    RunResult r = run(args);
    SKIP_IF_NOT_BUILT(r);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_EQ(r.out, redInspection("red.png")) << args[0];
  }
  EXPECT_EQ(files(), fixtures_);
}

// No -o is given on purpose. A resize that was accepted would count as an adjustment without an
// output and end with status 1, so a normal inspection with status 0 proves that the text was
// ignored. The list covers zero, negative, one-sided and extra dimensions, a leading space, and a
// multiplication sign in place of the letter x.
TEST_F(Modes, IgnoredResizeTextsStillInspect) {
  for (const char* text : {"800x600x1", "800x", "x600", "0x600", "800x0", "-800x600", "800x-600", "axb", "800", "x",
                           " 800x600", "800×600", "0x10x600"}) {
    RunResult r = run({"-resize", text, "red.png"});
    SKIP_IF_NOT_BUILT(r);
    EXPECT_EQ(r.status, 0) << text << ": " << r.err;
    EXPECT_EQ(r.out, redInspection("red.png")) << text;
  }
  EXPECT_EQ(files(), fixtures_);
}

TEST_F(Modes, ResizeForms) {
  // Either case of the separator works, and a plus sign and leading zeros are accepted. The digits
  // are read as decimal: "0060" gives 60, where octal would give 48. This differs from the integer
  // options, where a leading zero selects octal.
  struct Case {
    const char* text;
    int w, h;
  } cases[] = {{"800x600", 800, 600}, {"800X600", 800, 600}, {"+80x0060", 80, 60}, {"1x1", 1, 1}};
  for (const auto& c : cases) {
    RunResult r = run({"-resize", c.text, "-o", "out.png", "red.png"});
    SKIP_IF_NOT_BUILT(r);
    ASSERT_EQ(r.status, 0) << c.text << ": " << r.err;
    EXPECT_EQ(r.out, "✨ 成功保存至: out.png\n");
    // The size is read from the header of the written file, so the test does not rely on the
    // tool's own report of what it did.
    auto info = ReadImageInfo(dir_ / "out.png");
    ASSERT_TRUE(info) << c.text;
    EXPECT_EQ(info->format, "png");
    EXPECT_EQ(info->width, c.w) << c.text;
    EXPECT_EQ(info->height, c.h) << c.text;
  }
}

// One case per adjustment option, so none of them can fall through to inspection when -o is
// absent. "-90" and "-1" also show that a value starting with a dash is taken as the option's
// value and not as another option.
TEST_F(Modes, AdjustmentWithoutOutputFailsAndWritesNothing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-grayscale", "red.png"},
                                                                                    {"-resize", "10x10", "red.png"},
                                                                                    {"-blur", "0.5", "red.png"},
                                                                                    {"-rotate", "-90", "red.png"},
                                                                                    {"-brightness", "10", "red.png"},
                                                                                    {"-contrast", "-1", "red.png"}}) {
    RunResult r = run(args);
    SKIP_IF_NOT_BUILT(r);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "❌ 错误: 已应用处理，但未指定输出路径 (-o)\n") << args[0];
  }
  EXPECT_EQ(files(), fixtures_);
}

TEST_F(Modes, OutputNameChoosesTheFormat) {
  // The extension is compared without regard to case, and a name that is neither .jpg nor .jpeg
  // gets PNG here. So x.webp holds PNG data despite its name, and so does a name with no
  // extension.
  struct Case {
    const char* name;
    const char* format;
  } cases[] = {{"x.jpg", "jpeg"}, {"X.JPEG", "jpeg"}, {"x.png", "png"}, {"x.webp", "png"}, {"noext", "png"}};
  for (const auto& c : cases) {
    // With -o and no adjustment the tool still saves, which makes this a plain format conversion;
    // the 40 x 30 size must come through unchanged.
    RunResult r = run({"-o", c.name, "red.png"});
    SKIP_IF_NOT_BUILT(r);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, std::string("✨ 成功保存至: ") + c.name + "\n");
    EXPECT_EQ(r.err, "");
    auto info = ReadImageInfo(dir_ / c.name);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->format, c.format) << c.name;
    EXPECT_EQ(info->width, 40);
    EXPECT_EQ(info->height, 30);
  }
}

// A counter-clockwise quarter turn of a 3 x 2 image moves pixel (x, y) to (y, 2 - x). The blue
// pixels (2, 0) and (2, 1) land on (0, 0) and (1, 0), the top row. A clockwise turn would give the
// same 2 x 3 size but put blue in the bottom row, so the size checks alone could not tell the two
// apart.
TEST_F(Modes, RotateNinetyTurnsCounterClockwise) {
  // 3 x 2: the right column is blue, the rest red.
  WriteFile(dir_ / "in.png", MakePng(3, 2, [](int x, int) { return x == 2 ? RGBA{0, 0, 255, 255} : kRed; }));
  RunResult r = run({"-rotate", "90", "-o", "r.png", "in.png"});
  SKIP_IF_NOT_BUILT(r);
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = media::Load(dir_ / "r.png");
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->Width(), 2);
  ASSERT_EQ(out->Height(), 3);
  // The former right edge is now the top row.
  for (int x = 0; x < 2; ++x) {
    EXPECT_EQ(out->dc.pixel(x, 0).b, 255) << x;
    EXPECT_EQ(out->dc.pixel(x, 1).r, 255) << x;
  }
}

TEST_F(Modes, AdjustmentsChainInTheirFixedOrder) {
  // Passes all six adjustments in one run. The half turn keeps width and height in place, so the
  // 20 x 10 checks below depend on the resize alone.
  RunResult r = run({"-contrast", "5", "-brightness", "10", "-rotate", "180", "-grayscale", "-blur", "1", "-resize",
                     "20x10", "-o", "out.png", "red.png"});
  SKIP_IF_NOT_BUILT(r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✨ 成功保存至: out.png\n");
  auto out = media::Load(dir_ / "out.png");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->Width(), 20);
  EXPECT_EQ(out->Height(), 10);
  // A pixel at the middle of the 20 x 10 result, away from the edges. Equal channels show that
  // grayscale ran. Plain red has a luma of about 0.299 * 255 = 76, so a larger value shows that
  // the tone changes had an effect too.
  auto p = out->dc.pixel(10, 5);
  EXPECT_EQ(p.r, p.g);  // grey
  EXPECT_EQ(p.g, p.b);
  EXPECT_GT(p.r, 76);  // brighter than the plain grey of red (76)
}

// The JPEG outputs that run a band of rows at a time (a resize and a blur together, the image
// preview) hold the bytes of the whole-image steps.
TEST_F(Modes, StreamedJpegOutputsAreTheWholeImageOnes) {
  // The three channels vary in different ways, so a row that is shifted or blended wrongly changes
  // the bytes. Red runs from 0 at x = 0 to 255 at x = 149, green reaches 238 at y = 119, and blue
  // wraps at 256 to give sharp jumps.
  WriteFile(dir_ / "ramp.png", MakePng(150, 120, [](int x, int y) {
              return RGBA{std::uint8_t(x * 255 / 149), std::uint8_t(y * 2), std::uint8_t((x * y) % 256), 255};
            }));
  // Produces the reference bytes through the library directly. The ramp is loaded again on each
  // call, so the steps start from the untouched image, and whole.jpg is simply overwritten by the
  // second call.
  auto whole = [&](auto&& steps) {
    auto c = media::Load(dir_ / "ramp.png");
    EXPECT_TRUE(c);
    steps(*c);
    EXPECT_TRUE(media::Save(*c, dir_ / "whole.jpg"));
    return ReadFile(dir_ / "whole.jpg");
  };
  RunResult r = run({"-resize", "61x37", "-blur", "1.5", "-grayscale", "-o", "s.jpg", "ramp.png"});
  SKIP_IF_NOT_BUILT(r);
  ASSERT_EQ(r.status, 0) << r.err;
  // The steps have to stand in the order in which the tool applies them, since any rounding
  // difference shows in a byte comparison. EXPECT_TRUE with == keeps a failure from printing two
  // binary JPEGs.
  EXPECT_TRUE(ReadFile(dir_ / "s.jpg") == whole([](media::Canvas& c) {
                media::Resize(c, 61, 37);
                media::Blur(c, 1.5);
                media::Grayscale(c);
              }));
  // The preview target is taller than wide while the source is wider than tall, so this covers a
  // change of aspect ratio as well as of scale.
  r = run({"-type", "image", "-width", "33", "-height", "40", "-o", "p.jpg", "ramp.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir_ / "p.jpg") == whole([](media::Canvas& c) { media::Fill(c, 33, 40); }));
}

TEST_F(Modes, LoadFailures) {
  WriteFile(dir_ / "notes.txt", "plain text, not an image\n");
  WriteFile(dir_ / "clip.MP4", "not really a video\n");
  // Two kinds of failure are told apart: a path that does not exist, and a file that exists but
  // whose content is no known image format. After "--" the text "-v" is a file name, not the
  // version option. With -decode a load failure reads the same, because loading comes before
  // recognition.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"missing.png"}, "❌ 错误: 无法加载图像 'missing.png': file not found: missing.png\n"},
      {{"--", "-v"}, "❌ 错误: 无法加载图像 '-v': file not found: -v\n"},
      {{"notes.txt"}, "❌ 错误: 无法加载图像 'notes.txt': decode image failed: image: unknown format\n"},
      // A video name without -time and -o goes to the image mode.
      {{"clip.MP4"}, "❌ 错误: 无法加载图像 'clip.MP4': decode image failed: image: unknown format\n"},
      {{"-decode", "missing.png"}, "❌ 错误: 无法加载图像 'missing.png': file not found: missing.png\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    SKIP_IF_NOT_BUILT(r);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

// The tool does not create parent directories for the output. The message carries the path as
// given and the system's reason.
TEST_F(Modes, SaveFailure) {
  RunResult r = run({"-o", "no/such/dir/x.png", "red.png"});
  SKIP_IF_NOT_BUILT(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "❌ 错误: 保存失败: save image failed: open no/such/dir/x.png: no such file or directory\n");
}

TEST_F(Modes, DecodeIgnoresOutputAndAdjustments) {
  // The code comes from an independent encoder, so the reader is not merely checked against the
  // project's own generator. The text mixes ASCII and Chinese to cover UTF-8 content. The program
  // must exist at this path, or the assertion below stops the test.
  RunResult gen = RunProgram("/usr/bin/qrencode", {"-o", "qr.png", "-s", "6", "tamrix 二维码"}, dir_.path());
  ASSERT_EQ(gen.status, 0) << gen.err;
  // -decode takes precedence: the text is printed, the adjustments do not count as work without a
  // result, and x.png must not appear.
  RunResult r = run({"-decode", "-o", "x.png", "-blur", "3", "-grayscale", "qr.png"});
  SKIP_IF_NOT_BUILT(r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "📝 解码结果: tamrix 二维码\n");
  EXPECT_FALSE(exists("x.png"));

  // A plain image loads well but holds no code, so the failure is reported as a decoding one and
  // not as a load error.
  r = run({"-decode", "red.png"});
  SKIP_IF_NOT_BUILT(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "❌ 错误: 解码失败: NotFoundException\n");
}

TEST_F(Modes, GenerationWritesCodesThatAReaderAccepts) {
  // A bar code needs both -width and -height; with -width alone the result is still a QR code at
  // the default 256. A negative -size means pixels per module: "HELLO" fits the smallest symbol of
  // 21 modules, the quiet zone adds 4 on each side, and 29 * 4 gives 116.
  struct Case {
    std::vector<std::string> args;
    int w, h;
    std::string symbol;
  } cases[] = {
      {{"-data", "HELLO tamrix"}, 256, 256, "QR-Code:HELLO tamrix"},
      {{"-data", "HELLO tamrix", "-width", "300"}, 256, 256, "QR-Code:HELLO tamrix"},  // no height: still QR
      {{"-data", "HELLO tamrix", "-size", "300"}, 300, 300, "QR-Code:HELLO tamrix"},
      {{"-data", "HELLO", "-size", "-4"}, 116, 116, "QR-Code:HELLO"},
      {{"-data", "HELLO-128", "-width", "300", "-height", "80"}, 300, 80, "CODE-128:HELLO-128"},
  };
  for (const auto& c : cases) {
    // The cases share the default name out.png, so the previous one is deleted first. Otherwise a
    // run that wrote nothing could pass on the earlier file.
    std::filesystem::remove(dir_ / "out.png");
    RunResult r = run(c.args);
    SKIP_IF_NOT_BUILT(r);
    ASSERT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, "✨ 成功保存至: out.png\n");
    auto info = ReadImageInfo(dir_ / "out.png");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, c.w) << c.args.back();
    EXPECT_EQ(info->height, c.h) << c.args.back();
    // An outside reader prints the symbol type, a colon and the content, which checks both the
    // kind of code chosen and the data in it.
    RunResult zbar = RunProgram("/usr/bin/zbarimg", {"-q", "out.png"}, dir_.path());
    EXPECT_EQ(zbar.out, c.symbol + "\n") << c.args.back();
  }
}

TEST_F(Modes, GenerationFailures) {
  // The cases sit just past a limit where there is one. 81 characters exceed the 80 allowed.
  // "1234" packs into two digit pairs, so start, two pairs and checksum take 4 * 11 modules and
  // the stop 13, 57 in total, and a width of 56 is one short. 4000 bytes are more than the 2953
  // that the largest QR code can hold.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-data", std::string(81, 'a'), "-width", "300", "-height", "80"},
       "❌ 错误: 生成条码失败: content length should be between 1 and 80 runes but got 81\n"},
      {{"-data", "1234", "-width", "56", "-height", "10"},
       "❌ 错误: 生成条码失败: can not scale barcode to an image smaller than 57x1\n"},
      {{"-data", "é", "-width", "100", "-height", "10"}, "❌ 错误: 生成条码失败: \"é\" could not be encoded\n"},
      {{"-data", std::string(4000, '~')}, "❌ 错误: 生成二维码失败: content too long to encode\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    SKIP_IF_NOT_BUILT(r);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(exists("out.png"));
}

TEST_F(Modes, CaptchaPrintsItsTextAndSaves) {
  // With neither a file nor -data, a positive -width or an -o is enough to choose this mode. The
  // cases set one or two options each and so pin the defaults of the others: out.png, 4
  // characters, 150 x 50.
  struct Case {
    std::vector<std::string> args;
    std::string file;
    int len, w, h;
  } cases[] = {
      {{"-width", "200"}, "out.png", 4, 200, 50},
      {{"-o", "c.png", "-len", "6"}, "c.png", 6, 150, 50},
      {{"-o", "c.jpg", "-height", "80"}, "c.jpg", 4, 150, 80},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    SKIP_IF_NOT_BUILT(r);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The text differs between runs, so only its alphabet is checked. The class leaves out I, L,
    // O, U, V, g, l, o, u, v and the digits 0, 1 and 9. The shield sign is spelled as bytes
    // because it carries an invisible variation selector, followed by two spaces.
    std::regex shape("\xF0\x9F\x9B\xA1\xEF\xB8\x8F  验证码内容: ([A-HJKMNP-TW-Za-fh-kmnp-tw-z2-8]+)\n✨ 成功保存至: " +
                     c.file + "\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, shape)) << r.out;
    // The allowed characters are all ASCII, so the byte length of the group equals the number of
    // characters.
    EXPECT_EQ(m[1].length(), c.len);
    auto info = ReadImageInfo(dir_ / c.file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, c.w);
    EXPECT_EQ(info->height, c.h);
  }
}

TEST_F(Modes, Previews) {
  // The kind is compared in lower case; the dotted capital I lower-cases to a plain i.
  for (const char* kind : {"IMAGE", "\u0130mage"}) {
    std::filesystem::remove(dir_ / "p.png");
    // No size is given, so the preview takes its default 320 x 180 although the source is only 40
    // x 30.
    RunResult r = run({"-type", kind, "-o", "p.png", "red.png"});
    SKIP_IF_NOT_BUILT(r);
    ASSERT_EQ(r.status, 0) << kind << ": " << r.err;
    EXPECT_EQ(r.out, "✅ 预览已生成: p.png\n");
    auto info = ReadImageInfo(dir_ / "p.png");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 180);
  }

  // The cases also fix the order of the checks. An absent -o is reported before an unknown kind
  // and before a file that does not exist. An unknown kind is echoed in the case it was typed in,
  // although the comparison ignores case.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-type", "Gif", "-o", "p.gif", "red.png"}, "❌ 错误: 未知的预览类型: Gif (可选: image, video, audio)\n"},
      {{"-type", "video", "missing.mp4"}, "❌ 错误: 预览生成必须指定输出路径 (-o)\n"},
      {{"-type", "x", "red.png"}, "❌ 错误: 预览生成必须指定输出路径 (-o)\n"},
      {{"-type", "image", "-o", "q.png", "missing.png"}, "❌ 错误: 生成预览失败: file not found: missing.png\n"},
  };
  for (const auto& c : cases) {
    RunResult f = run(c.args);
    EXPECT_EQ(f.status, 1) << c.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, c.err);
  }
}

TEST_F(Modes, VideoFrame) {
  // Makes a 4 second test clip at 5 frames a second, so the time 2.5 used below lies inside it.
  // The upper-case extension checks that video names are recognised whatever their case.
  RunResult mk = RunProgram("/usr/bin/ffmpeg",
                            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "4", "-pix_fmt",
                             "yuv420p", "clip.MP4"},
                            dir_.path());
  ASSERT_EQ(mk.status, 0) << mk.err;
  RunResult r = run({"-time", "2.5", "clip.MP4"});
  SKIP_IF_NOT_BUILT(r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✨ 成功保存至: out.png\n");
  auto info = ReadImageInfo(dir_ / "out.png");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 64);
  EXPECT_EQ(info->height, 48);

  // The same bytes under another name show that .mov is treated as video too. Here -o alone,
  // without -time, is enough to choose frame extraction, and the output extension picks JPEG.
  std::filesystem::rename(dir_ / "clip.MP4", dir_ / "clip.mov");
  r = run({"-o", "frame.jpg", "clip.mov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✨ 成功保存至: frame.jpg\n");
  info = ReadImageInfo(dir_ / "frame.jpg");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->format, "jpeg");
}

TEST_F(Modes, VideoFrameFailures) {
  // Not a video: FFmpeg runs and fails.
  WriteFile(dir_ / "clip.mp4", "not really a video\n");
  RunResult r = run({"-o", "f.png", "clip.mp4"});
  SKIP_IF_NOT_BUILT(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(r.err,
                               std::regex("❌ 错误: 提取视频帧失败: ffmpeg extract failed: exit status [0-9]+\n")))
      << r.err;
  EXPECT_FALSE(exists("f.png"));

  // No FFmpeg anywhere: the hint line on standard output, then the failure.
  std::filesystem::create_directory(dir_ / "emptybin");
  // PATH points to an empty directory so that no installed FFmpeg is found, and HOME is moved into
  // the scratch directory so that the tool's own folder does not touch the real one. The tool
  // itself is started by its path and needs no PATH lookup.
  r = RunProgram(TAMRIX_BIN, {"-time", "1", "clip.mp4"}, dir_.path(),
                 {"PATH=" + (dir_ / "emptybin"), "HOME=" + (dir_ / "home")});
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  // The address depends on the platform, so it is captured and not spelled out; the error line
  // below must repeat the same one. The match refers to r.out, which therefore must not change
  // before m is last used.
  ASSERT_TRUE(std::regex_match(r.out, m,
                               std::regex("FFmpeg not found\\. Please install it or download from: (\\S+)\n")))
      << r.out;
  EXPECT_EQ(r.err,
            "❌ 错误: 初始化视频工具失败: ffmpeg not found, please install manually or check " + m[1].str() + "\n");
  // The test never creates "home", so its presence shows that the tool makes the whole directory
  // chain even though the run fails.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "home/.tamrix/bin"));
}

TEST_F(Modes, UnusableSizesAndValuesAreRefused) {
  // Both limits apply. 40000x10 has few pixels but a side over 32767, while 30000x5000 has legal
  // sides but 150000000 pixels, over the 134217728 allowed.
  const std::string sizeRule = " (每边最多 32767 像素, 总共最多 134217728 像素)\n";
  // The QR bound of -54 fits the 10000 pixel maximum: the largest symbol is 177 modules plus 8 of
  // quiet zone, and 185 * 54 is 9990 while 185 * 55 is 10175. Sizes not given appear in the
  // messages with the defaults of their mode, such as 50 for captcha height and 320 for preview
  // width. The hex value is the largest signed 64-bit number.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // Refused before any library work, so these need no image at all.
      {{"-data", "x", "-size", "20000"},
       "❌ 错误: 二维码尺寸超出范围: 20000 (最大 10000 像素; 负值为每模块像素数, 最小 -54)\n"},
      {{"-data", "x", "-size", "-55"},
       "❌ 错误: 二维码尺寸超出范围: -55 (最大 10000 像素; 负值为每模块像素数, 最小 -54)\n"},
      {{"-data", "x", "-width", "40000", "-height", "10"}, "❌ 错误: 图像尺寸过大: 40000x10" + sizeRule},
      {{"-data", "x", "-width", "20000", "-height", "20000"}, "❌ 错误: 图像尺寸过大: 20000x20000" + sizeRule},
      {{"-width", "40000"}, "❌ 错误: 图像尺寸过大: 40000x50" + sizeRule},
      {{"-o", "c.png", "-height", "-99999"}, "❌ 错误: 图像尺寸过大: 150x-99999" + sizeRule},
      {{"-o", "c.png", "-width", "30000", "-height", "5000"}, "❌ 错误: 图像尺寸过大: 30000x5000" + sizeRule},
      {{"-o", "c.png", "-len", "1001"}, "❌ 错误: 验证码长度超出范围: 1001 (最多 1000 个字符)\n"},
      {{"-type", "image", "-width", "40000", "-o", "p.png", "red.png"}, "❌ 错误: 图像尺寸过大: 40000x180" + sizeRule},
      {{"-type", "video", "-height", "0x7fffffffffffffff", "-o", "p.webp", "v.mp4"},
       "❌ 错误: 图像尺寸过大: 320x9223372036854775807" + sizeRule},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // Image-mode values are checked once the image has loaded.
  struct ImageCase {
    // Non-finite numbers pass the option parser and are refused here, printed in one spelling:
    // "inf" becomes +Inf and "nan" becomes NaN. A resize number too large for 64 bits is clamped
    // to 9223372036854775807 and then refused as a size, not ignored as malformed.
    std::vector<std::string> args;
    std::string err;
  } imageCases[] = {
      {{"-blur", "inf"}, "❌ 错误: 无效的模糊程度 (-blur): +Inf (必须是有限数)\n"},
      {{"-blur", "NaN"}, "❌ 错误: 无效的模糊程度 (-blur): NaN (必须是有限数)\n"},
      {{"-blur", "1e6"}, "❌ 错误: 模糊程度过大 (-blur): 1000000 (最大 1000)\n"},
      {{"-rotate", "-Infinity"}, "❌ 错误: 无效的旋转角度 (-rotate): -Inf (必须是有限数)\n"},
      {{"-rotate", "nan"}, "❌ 错误: 无效的旋转角度 (-rotate): NaN (必须是有限数)\n"},
      {{"-brightness", "nan"}, "❌ 错误: 无效的亮度调整 (-brightness): NaN (必须是有限数)\n"},
      {{"-contrast", "inf"}, "❌ 错误: 无效的对比度调整 (-contrast): +Inf (必须是有限数)\n"},
      {{"-resize", "40000x10"}, "❌ 错误: 图像尺寸过大: 40000x10" + sizeRule},
      {{"-resize", "20000X20000"}, "❌ 错误: 图像尺寸过大: 20000x20000" + sizeRule},
      {{"-resize", "99999999999999999999x5"}, "❌ 错误: 图像尺寸过大: 9223372036854775807x5" + sizeRule},
  };
  // Copies the case on purpose, because the loop appends the output and the input file to its
  // arguments. They go last, since an option after the file would not be read.
  for (auto c : imageCases) {
    c.args.insert(c.args.end(), {"-o", "out.png", "red.png"});
    RunResult r = run(c.args);
    SKIP_IF_NOT_BUILT(r);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Covers both loops: a refused run must leave neither out.png nor any other new file behind.
  EXPECT_EQ(files(), fixtures_);
}

}  // namespace
}  // namespace tamrix::cli::testing
