// The 1/8 DC walk against libjpeg-turbo's own 1/8 decode of the same bytes, which judges every
// case: files of each sampling, colour space, awkward size and restart interval, written by
// libjpeg here, must come out pixel for pixel the same (and be taken by the walk); damaged ones
// must give, through the photo path's row source, what libjpeg gives: the same refusal, or with
// a log the same patched picture.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tamrix/media/codec/jpeg_dc.hpp"
#include "tamrix/media/codec/jpeg_scaled.hpp"
#include "tamrix/media/codec/row_source.hpp"

namespace tamrix::media::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Space { kYcc, kGrey, kRgb, kCmyk, kYcck };

struct Layout {
  const char* name;
  Space space;
  std::array<int, 8> samp;             // h, v of each component in turn
  int width, height, quality, restart;     // restart: MCUs per interval, 0 none
  bool adobe = true;                       // with an Adobe segment (CMYK: stored inverted)
};

// A photo-like picture: smooth ramps, grain, a hard edge and saturated corners, so that blocks
// carry many AC coefficients and the IDCT's results reach beyond the sample range.
std::uint8_t sampleAt(int x, int y, int c) {
  std::uint32_t s = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(c) * 83492791u;
  s = s * 1664525u + 1013904223u;
  int v = (x * 255 / 64 + y * 3 + c * 60) % 256 + int(s >> 28) - 8;
  if ((x / 11 + y / 7) % 5 == 0) v = c % 2 == 0 ? 255 : 0;
  return std::uint8_t(std::clamp(v, 0, 255));
}

Bytes encode(const Layout& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  const int comps = s.space == Space::kGrey ? 1 : s.space == Space::kCmyk || s.space == Space::kYcck ? 4 : 3;
  c.image_width = JDIMENSION(s.width);
  c.image_height = JDIMENSION(s.height);
  c.input_components = comps;
  c.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  const J_COLOR_SPACE stored[] = {JCS_YCbCr, JCS_GRAYSCALE, JCS_RGB, JCS_CMYK, JCS_YCCK};
  jpeg_set_colorspace(&c, stored[int(s.space)]);
  jpeg_set_quality(&c, s.quality, TRUE);
  for (int i = 0; i < comps; ++i) {
    c.comp_info[i].h_samp_factor = s.samp[2 * std::size_t(i)];
    c.comp_info[i].v_samp_factor = s.samp[2 * std::size_t(i) + 1];
  }
  c.restart_interval = unsigned(s.restart);
  if (comps == 4) c.write_Adobe_marker = s.adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  Bytes row(std::size_t(s.width * comps));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < s.width; ++x)
      for (int i = 0; i < comps; ++i)
        row[std::size_t(x) * std::size_t(comps) + std::size_t(i)] = sampleAt(x, int(c.next_scanline), i);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// libjpeg-turbo's 1/8 decode, as the judge: rows of RGBA (or CMYK) samples; `damaged` when it
// warned of damage to the entropy-coded data, `failed` when it gave up.
struct Judged {
  bool failed = false, damaged = false;
  int width = 0, height = 0;
  Bytes samples;
};

struct JudgeErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool damaged;
};

int judgeRun(jpeg_decompress_struct& c, JudgeErr& err, const Bytes& data, Judged& out) {
  if (setjmp(err.jump)) return 1;
  jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&c, TRUE);
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  c.dct_method = JDCT_ISLOW;
  c.scale_num = 1;
  c.scale_denom = 8;
  jpeg_start_decompress(&c);
  out.width = int(c.output_width);
  out.height = int(c.output_height);
  out.samples.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = out.samples.data() + std::size_t(c.output_scanline) * std::size_t(out.width) * 4;
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  return 0;
}

Judged judge(const Bytes& data) {
  jpeg_decompress_struct c{};
  JudgeErr err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<JudgeErr*>(ci->err)->jump, 1); };
  err.pub.emit_message = [](j_common_ptr ci, int level) {
    const int code = ci->err->msg_code;
    if (level < 0 &&
        (code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC))
      reinterpret_cast<JudgeErr*>(ci->err)->damaged = true;
  };
  jpeg_create_decompress(&c);
  Judged out;
  out.failed = judgeRun(c, err, data, out) != 0;
  out.damaged = err.damaged;
  jpeg_destroy_decompress(&c);
  return out;
}

// Pixels of `dc` against the judge's samples: raw CMYK bytes as they are, else R, G, B, A.
void expectSame(const Context& dc, const Judged& j, bool raw) {
  ASSERT_EQ(dc.width(), j.width);
  ASSERT_EQ(dc.height(), j.height);
  const auto px = dc.pixels();
  const int order[] = {raw ? 0 : Context::kR, raw ? 1 : Context::kG, raw ? 2 : Context::kB, raw ? 3 : Context::kA};
  int wrong = 0;
  for (int y = 0; y < j.height; ++y)
    for (int x = 0; x < j.width; ++x)
      for (int i = 0; i < 4; ++i) {
        const int ours = px.row(y)[x * 4 + order[i]];
        const int theirs = j.samples[(std::size_t(y) * std::size_t(j.width) + std::size_t(x)) * 4 + std::size_t(i)];
        if (ours != theirs && wrong++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << "[" << i << "]: " << ours << " against " << theirs;
      }
  EXPECT_EQ(wrong, 0);
}

const Layout kLayouts[] = {
    {"444", Space::kYcc, {1, 1, 1, 1, 1, 1}, 203, 157, 90, 0},
    {"422", Space::kYcc, {2, 1, 1, 1, 1, 1}, 203, 157, 90, 0},
    {"420", Space::kYcc, {2, 2, 1, 1, 1, 1}, 203, 157, 95, 0},
    {"440", Space::kYcc, {1, 2, 1, 1, 1, 1}, 203, 157, 90, 0},
    {"411", Space::kYcc, {4, 1, 1, 1, 1, 1}, 211, 67, 85, 0},
    {"4x2 luma", Space::kYcc, {4, 2, 1, 1, 1, 1}, 211, 67, 85, 0},
    {"chroma finer than luma", Space::kYcc, {1, 1, 2, 2, 2, 2}, 97, 61, 90, 0},
    {"mixed 2x1 and 1x2 chroma", Space::kYcc, {2, 2, 2, 1, 1, 2}, 97, 61, 90, 0},
    {"420 at quality 100", Space::kYcc, {2, 2, 1, 1, 1, 1}, 120, 88, 100, 0},
    {"420 at quality 20", Space::kYcc, {2, 2, 1, 1, 1, 1}, 120, 88, 20, 0},
    {"420 restart every MCU", Space::kYcc, {2, 2, 1, 1, 1, 1}, 77, 45, 90, 1},
    {"444 restart every 7 MCUs", Space::kYcc, {1, 1, 1, 1, 1, 1}, 203, 157, 90, 7},
    {"one pixel", Space::kYcc, {2, 2, 1, 1, 1, 1}, 1, 1, 90, 0},
    {"9x17", Space::kYcc, {2, 2, 1, 1, 1, 1}, 9, 17, 90, 0},
    {"grey", Space::kGrey, {1, 1}, 99, 45, 90, 3},
    {"grey declared 2x2", Space::kGrey, {2, 2}, 99, 45, 90, 0},
    {"rgb", Space::kRgb, {1, 1, 1, 1, 1, 1}, 65, 33, 90, 0},
    {"cmyk", Space::kCmyk, {1, 1, 1, 1, 1, 1, 1, 1}, 65, 33, 90, 2},
    {"ycck 420", Space::kYcck, {2, 2, 1, 1, 1, 1, 2, 2}, 65, 33, 90, 0},
};

void PrintTo(const Layout& s, std::ostream* os) { *os << s.name; }

class JpegDcLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(JpegDcLayouts, GivesLibjpegTurbosOneEighthPixelForPixel) {
  const Layout& s = GetParam();
  const Bytes data = encode(s);
  const Judged j = judge(data);
  ASSERT_FALSE(j.failed || j.damaged);
  auto dc = DecodeJpegDcFile(data, true);
  ASSERT_TRUE(dc.has_value()) << dc.error().message();
  ASSERT_TRUE(dc->has_value()) << "left to libjpeg";
  expectSame(**dc, j, s.space == Space::kCmyk || s.space == Space::kYcck);
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegDcLayouts, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                           std::string n = p.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// CMYK made into context pixels: each channel 255 minus the ink, times the key's 255 minus ink
// over 255. libjpeg writes the samples inverted (255: no ink) with an Adobe segment and as the
// ink amounts without; a reader takes them so by the segment.
TEST(JpegDc, TurnsCmykIntoPixelsAsTheUsualPathDoes) {
  for (const bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "adobe" : "plain");
    Layout layout = kLayouts[17];
    layout.adobe = adobe;
    const Bytes data = encode(layout);
    const Judged j = judge(data);
    auto dc = DecodeJpegDcFile(data, false);
    ASSERT_TRUE(dc.has_value() && dc->has_value());
    const auto px = (*dc)->pixels();
    for (int y = 0; y < j.height; ++y)
      for (int x = 0; x < j.width; ++x) {
        const std::uint8_t* cmyk = &j.samples[(std::size_t(y) * std::size_t(j.width) + std::size_t(x)) * 4];
        const auto left = [&](int i) { return adobe ? int(cmyk[i]) : 255 - cmyk[i]; };
        const auto expect = [&](int i) { return (left(i) * left(3) + 127) / 255; };
        ASSERT_EQ(px.row(y)[x * 4 + Context::kR], expect(0));
        ASSERT_EQ(px.row(y)[x * 4 + Context::kG], expect(1));
        ASSERT_EQ(px.row(y)[x * 4 + Context::kB], expect(2));
      }
  }
}

// Where the entropy-coded data starts: after the start-of-scan segment.
std::size_t scanStart(const Bytes& d) {
  for (std::size_t i = 2; i + 3 < d.size();) {
    const std::size_t len = std::size_t(d[i + 2]) << 8 | d[i + 3];
    if (d[i + 1] == 0xDA) return i + 2 + len;
    i += 2 + len;
  }
  return d.size();
}

// The offsets of the restart markers in the data.
std::vector<std::size_t> restarts(const Bytes& d) {
  std::vector<std::size_t> at;
  for (std::size_t i = scanStart(d); i + 1 < d.size(); ++i)
    if (d[i] == 0xFF && d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7) at.push_back(i);
  return at;
}

// The photo path at 1/8 against the judge: refused when libjpeg warns of damage, else the same
// pixels; with a log, libjpeg's patched picture whenever libjpeg makes one.
void expectLikeLibjpeg(const Bytes& data) {
  const Judged j = judge(data);
  auto strict = OpenScaledJpegRows(data, {.denominator = 8}, nullptr);
  Result<Context> dc = strict ? ReadContext(**strict) : Fail(strict.error());
  if (j.failed || j.damaged) {
    EXPECT_FALSE(dc.has_value());
  } else {
    ASSERT_TRUE(dc.has_value()) << dc.error().message();
    expectSame(*dc, j, false);
  }
  DecodeLog log;
  auto lenient = OpenScaledJpegRows(data, {.denominator = 8, .recover = &log}, nullptr);
  Result<Context> patched = lenient ? ReadContext(**lenient) : Fail(lenient.error());
  ASSERT_EQ(patched.has_value(), !j.failed);
  if (patched) expectSame(*patched, j, false);
  EXPECT_EQ(log.partial, j.damaged);
}

TEST(JpegDc, DamagedDataComesOutAsLibjpegMakesIt) {
  const Bytes clean = encode({"420 restarts", Space::kYcc, {2, 2, 1, 1, 1, 1}, 160, 96, 90, 4});
  const Bytes plain = encode({"420", Space::kYcc, {2, 2, 1, 1, 1, 1}, 160, 96, 90, 0});
  const std::size_t scan = scanStart(clean);
  const std::vector<std::size_t> rst = restarts(clean);
  ASSERT_GE(rst.size(), 3u);
  auto edit = [](Bytes d, auto&& f) {
    f(d);
    return d;
  };
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"truncated in the scan", Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(scan + 700))},
      {"truncated, then an end of image",
       edit(Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(scanStart(plain) + 900)),
            [](Bytes& d) {
              d.insert(d.end(), {0xFF, 0xD9});
            })},
      {"no end of image", Bytes(clean.begin(), clean.end() - 2)},
      {"a restart marker out of turn", edit(clean, [&](Bytes& d) { d[rst[1] + 1] = 0xD5; })},
      {"a restart marker missing",
       edit(clean,
            [&](Bytes& d) { d.erase(d.begin() + std::ptrdiff_t(rst[1]), d.begin() + std::ptrdiff_t(rst[1] + 2)); })},
      {"bytes before a restart marker", edit(clean,
                                             [&](Bytes& d) {
                                               d.insert(d.begin() + std::ptrdiff_t(rst[0]), {0x12, 0x34, 0xFF, 0x00});
                                             })},
      {"fill bytes before markers", edit(clean,
                                         [&](Bytes& d) {
                                           d.insert(d.end() - 2, {0xFF, 0xFF});
                                           d.insert(d.begin() + std::ptrdiff_t(rst[0]), {0xFF, 0xFF});
                                         })},
      {"a marker inside the data", edit(plain,
                                        [&](Bytes& d) {
                                          d[scanStart(plain) + 300] = 0xFF;
                                          d[scanStart(plain) + 301] = 0xD3;
                                        })},
      {"a comment after the scan", edit(clean,
                                        [](Bytes& d) {
                                          d.insert(d.end() - 2, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'});
                                        })},
      {"a second scan", edit(clean,
                             [&](Bytes& d) {
                               d.insert(d.end() - 2, clean.begin() + std::ptrdiff_t(scan - 14),
                                        clean.begin() + std::ptrdiff_t(scan + 40));
                             })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLikeLibjpeg(c.data);
  }
}

// Every byte of the scan of a small file changed in turn (to values that make bad codes, stuffed
// bytes and markers): each copy comes out as libjpeg makes it, damaged or not.
TEST(JpegDc, EveryChangedByteOfTheScanComesOutAsLibjpegMakesIt) {
  const Bytes clean = encode({"420 restarts", Space::kYcc, {2, 2, 1, 1, 1, 1}, 48, 32, 90, 2});
  for (std::size_t i = scanStart(clean); i + 2 < clean.size(); ++i) {
    for (std::uint8_t v : {std::uint8_t(clean[i] ^ 0x5A), std::uint8_t(0xFF), std::uint8_t(0x00)}) {
      SCOPED_TRACE("byte " + std::to_string(i) + " = " + std::to_string(v));
      Bytes d = clean;
      d[i] = v;
      expectLikeLibjpeg(d);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tamrix::media::detail
