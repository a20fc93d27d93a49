// The WebP decoder judged by dwebp on files that cwebp, img2webp and webpmux make, its
// metadata and first-frame rules, and the WebP encoder judged by dwebp and cwebp.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/webp.hpp"
#include "tamrix/media/tests/support/reference_tools.hpp"

namespace {

using namespace tamrix::media;
using namespace tamrix::media::test;

// A failed decode is recorded without ending the test, and the caller gets a 0x0 context to
// compare. The message is streamed only when the check fails, so the error is not read from a good
// result.
Context decodeWebP(const Bytes& bytes, detail::PhotoMetadata* meta = nullptr) {
  auto dc = detail::DecodeWebP(bytes, meta);
  EXPECT_TRUE(dc) << dc.error().message();
  return dc ? std::move(*dc) : Context(0, 0);
}

// What dwebp makes of a file, as a context.
Context dwebp(const ToolDir& dir, const std::string& webp) {
  // The PNG name is fixed, so each call overwrites the last one's file; the picture is read back
  // before returning, which keeps earlier results valid.
  const std::string png = dir / "dwebp.png";
  if (!run("dwebp '" + webp + "' -o '" + png + "'")) return Context(0, 0);
  return decodedPng(png);
}

TEST(WebPDecode, AgreesWithDwebp) {
  struct Case {
    const char* name;
    bool alpha;
    // These go into the shell command unquoted, so one string can carry several options.
    const char* cwebpArgs;
  } cases[] = {
      {"lossy", false, "-q 75"},
      {"lossy with alpha", true, "-q 60"},
      {"lossy, lossy alpha", true, "-q 80 -alpha_q 40 -alpha_filter best"},
      {"lossless", false, "-lossless"},
      {"lossless with alpha", true, "-lossless -exact"},
      {"lossy, sharp YUV, filtered", false, "-q 90 -sharp_yuv -f 80 -sns 100"},
  };
  ToolDir dir;
  const std::string src = dir / "src.png", webp = dir / "out.webp";
  for (const Case& c : cases) {
    // 37x23 is a multiple of neither 2 nor 16, so the halved chroma planes (19x12) round up and
    // the last 16-pixel blocks of the lossy format are only partly filled.
    writeFile(src, pngOf(picture(37, 23, c.alpha)));
    // Every case reuses the same two files. Stopping here keeps a failed cwebp from leaving the
    // previous case's output to be judged under this case's name.
    ASSERT_TRUE(run(fmt::format("cwebp {} '{}' -o '{}'", c.cwebpArgs, src, webp))) << c.name;
    const Context ours = decodeWebP(readFile(webp));
    EXPECT_EQ(ours.width(), 37) << c.name;
    EXPECT_LE(maxDifference(ours, dwebp(dir, webp)), 1) << c.name;
  }
}

TEST(WebPDecode, LosslessFilesComeBackExactly) {
  ToolDir dir;
  const Image img = picture(64, 33, true);
  writeFile(dir / "src.png", pngOf(img));
  // Without -exact, cwebp may change the colours under fully transparent pixels. In the command,
  // `/` binds tighter than `+`, so each path is joined before it is put between the quotes.
  ASSERT_TRUE(run("cwebp -lossless -exact '" + dir / "src.png" + "' -o '" + dir / "out.webp" + "'"));
  EXPECT_EQ(maxDifference(decodeWebP(readFile(dir / "out.webp")), Context::fromImage(img)), 0);
}

// A lossless stream whose header says it has no alpha is opaque, even where its pixels carry
// alpha (found by fuzzing: the pixels were left straight, with colour above alpha).
TEST(WebPDecode, UndeclaredAlphaIsOpaque) {
  ToolDir dir;
  writeFile(dir / "src.png", pngOf(picture(16, 12, true)));
  ASSERT_TRUE(run("cwebp -lossless -exact '" + dir / "src.png" + "' -o '" + dir / "alpha.webp" + "'"));
  Bytes bytes = readFile(dir / "alpha.webp");
  // Byte 24 is changed below and bytes 12 to 15 are read, so the file must be long enough for
  // both.
  ASSERT_GT(bytes.size(), 25u);
  // The flag's position holds only when the lossless chunk comes straight after the 12-byte RIFF
  // header; an extended file would have another chunk here.
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "VP8L");
  // The chunk data starts at byte 20 with a signature byte, then come 14 bits of width, 14 of
  // height and the alpha bit. That is bit 28 counted from byte 21, so bit 4 of byte 24, mask 0x10.
  bytes[24] &= std::uint8_t(~0x10);  // the alpha flag of the lossless header
  // dwebp needs a file, and it must judge the same altered bytes that our decoder gets.
  writeFile(dir / "hint.webp", bytes);
  const Context ours = decodeWebP(bytes);
  EXPECT_EQ(ours.pixel(0, 0).a, 255);
  EXPECT_EQ(maxDifference(ours, dwebp(dir, dir / "hint.webp")), 0);
}

// Shrunk while decoding, the picture is what dwebp scales it to; an animation whose first
// frame does not cover the canvas comes at full size.
TEST(WebPDecode, ShrinksWhileDecodingLikeDwebp) {
  ToolDir dir;
  for (bool alpha : {false, true}) {
    writeFile(dir / "src.png", pngOf(smoothPicture(101, 67, alpha)));
    ASSERT_TRUE(run("cwebp -q 80 '" + dir / "src.png" + "' -o '" + dir / "x.webp" + "'"));
    const Bytes bytes = readFile(dir / "x.webp");
    for (int shrink : {2, 4, 8}) {
      // Sizes round up: at shrink 4, 101x67 becomes 104/4 = 26 by 70/4 = 17, and at shrink 8 it
      // becomes 13x9. dwebp is asked for these sizes, so a decoder that rounded down would not
      // match.
      const int w = (101 + shrink - 1) / shrink, h = (67 + shrink - 1) / shrink;
      auto dc = detail::DecodeWebP(bytes, nullptr, shrink);
      ASSERT_TRUE(dc) << dc.error().message();
      const std::string png = dir / "scaled.png";
      ASSERT_TRUE(run("dwebp '" + dir / "x.webp" + "' -resize " + std::to_string(w) + " " + std::to_string(h) +
                      " -o '" + png + "'"));
      EXPECT_LE(maxDifference(*dc, decodedPng(png)), 1) << shrink << " alpha " << alpha;
    }
    // A shrink other than 2, 4 or 8 is no error: the picture comes at its full width of 101.
    for (int ignored : {0, 3, 16}) EXPECT_EQ(detail::DecodeWebP(bytes, nullptr, ignored)->width(), 101) << ignored;
  }
  writeFile(dir / "a.png", pngOf(picture(12, 8, true)));
  writeFile(dir / "b.png", pngOf(smoothPicture(30, 20, false)));
  ASSERT_TRUE(run("cwebp -lossless '" + dir / "a.png" + "' -o '" + dir / "a.webp" + "'"));
  ASSERT_TRUE(run("cwebp -lossless '" + dir / "b.png" + "' -o '" + dir / "b.webp" + "'"));
  // The numbers after a frame are duration, x and y. The 12x8 frame sits at (10, 6) for 100 ms,
  // and the 30x20 frame at the origin makes the canvas 30x20.
  ASSERT_TRUE(run("webpmux -frame '" + dir / "a.webp" + "' +100+10+6 -frame '" + dir / "b.webp" + "' +100+0+0 -o '" +
                  dir / "anim.webp" + "'"));
  // Shrinking by 4 would give a width of 8; 30 shows that the request was dropped for this
  // animation.
  EXPECT_EQ(detail::DecodeWebP(readFile(dir / "anim.webp"), nullptr, 4)->width(), 30);
}

// The EXIF chunk with or without JPEG's "Exif\0\0" in front, and the ICCP chunk, both whole.
TEST(WebPDecode, HandsOverExifAndProfile) {
  ToolDir dir;
  const Bytes tiff = {'M', 'M', 0, '*', 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // The same metadata with six bytes in front. Both forms are expected to come out as `tiff`, so
  // the decoder has to strip the prefix when it is there and leave the data alone when it is not.
  Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
  prefixed.insert(prefixed.end(), tiff.begin(), tiff.end());
  Bytes icc(532);
  // The values wrap at 256 (i = 37 gives 259, stored as 3) and neighbours differ, so a shifted or
  // shortened copy of the profile would not compare equal.
  for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = std::uint8_t(i * 7);
  writeFile(dir / "icc.icc", icc);
  writeFile(dir / "src.png", pngOf(smoothPicture(20, 10, false)));
  ASSERT_TRUE(run("cwebp -q 80 '" + dir / "src.png" + "' -o '" + dir / "plain.webp" + "'"));
  for (const Bytes& exif : {tiff, prefixed}) {
    writeFile(dir / "exif.bin", exif);
    ASSERT_TRUE(run("webpmux -set exif '" + dir / "exif.bin" + "' '" + dir / "plain.webp" + "' -o '" +
                    dir / "exif.webp" + "'"));
    // This starts from exif.webp, not plain.webp, so that the result holds both chunks.
    ASSERT_TRUE(run("webpmux -set icc '" + dir / "icc.icc" + "' '" + dir / "exif.webp" + "' -o '" + dir / "both.webp" +
                    "'"));
    detail::PhotoMetadata meta;
    const Context dc = decodeWebP(readFile(dir / "both.webp"), &meta);
    EXPECT_EQ(meta.exif, tiff);
    EXPECT_EQ(meta.icc, icc);
    EXPECT_FALSE(meta.orientedByContainer);
    // The metadata is only handed over: adding an EXIF chunk and a profile must not change a
    // single decoded pixel.
    EXPECT_EQ(maxDifference(dc, decodeWebP(readFile(dir / "plain.webp"))), 0);
  }
  // A fresh struct, so that nothing filled in by the loop above can hide or fake a result for a
  // file without metadata.
  detail::PhotoMetadata none;
  (void)decodeWebP(readFile(dir / "plain.webp"), &none);
  EXPECT_TRUE(none.exif.empty());
  EXPECT_TRUE(none.icc.empty());
}

// An animation gives its first frame on the canvas: where that frame is smaller than the
// canvas, the rest is transparent.
TEST(WebPDecode, AnimationGivesItsFirstFrame) {
  ToolDir dir;
  const Image first = picture(12, 8, true), second = smoothPicture(30, 20, false);
  writeFile(dir / "a.png", pngOf(first));
  writeFile(dir / "b.png", pngOf(second));
  ASSERT_TRUE(run("cwebp -lossless -exact '" + dir / "a.png" + "' -o '" + dir / "a.webp" + "'"));
  ASSERT_TRUE(run("cwebp -lossless -exact '" + dir / "b.png" + "' -o '" + dir / "b.webp" + "'"));
  ASSERT_TRUE(run("webpmux -frame '" + dir / "a.webp" + "' +100+10+6 -frame '" + dir / "b.webp" + "' +100+0+0 -o '" +
                  dir / "anim.webp" + "'"));
  const Context dc = decodeWebP(readFile(dir / "anim.webp"));
  ASSERT_EQ(dc.width(), 30);
  ASSERT_EQ(dc.height(), 20);
  const Context want = Context::fromImage(first);
  int worst = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      // The first frame's rectangle on the canvas: x from 10 up to 10 + 12, y from 6 up to 6 + 8,
      // ends excluded. Canvas pixel (10, 6) is therefore compared with pixel (0, 0) of the frame.
      const bool inside = x >= 10 && x < 22 && y >= 6 && y < 14;
      const Color w = inside ? want.pixel(x - 10, y - 6) : Color{};
      const Color g = dc.pixel(x, y);
      // The worst difference over all four channels is gathered first, so a bad decode gives one
      // failure rather than up to 600.
      worst = std::max({worst, std::abs(w.r - g.r), std::abs(w.g - g.g), std::abs(w.b - g.b), std::abs(w.a - g.a)});
    }
  EXPECT_EQ(worst, 0);
}

// The opt-in decoder is the only reader: the existing entries still refuse WebP.
TEST(WebPDecode, LoadAndDecodeStillRefuseWebP) {
  ToolDir dir;
  writeFile(dir / "src.png", pngOf(picture(8, 8, false)));
  ASSERT_TRUE(run("cwebp -q 50 '" + dir / "src.png" + "' -o '" + dir / "x.webp" + "'"));
  const Bytes webp = readFile(dir / "x.webp");
  // This shows that the bytes are recognised as WebP, so the refusal below comes from the general
  // entry point and not from a broken file.
  EXPECT_TRUE(detail::IsWebP(webp));
  auto r = Decode(webp);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "decode image failed: image: unknown format");
  EXPECT_EQ(r.error().code(), tamrix::ErrorCode::kUnsupported);
}

// Cut files and corrupted bitstreams fail with a message and a code.
TEST(WebPDecode, DamagedFilesFail) {
  ToolDir dir;
  writeFile(dir / "src.png", pngOf(picture(40, 30, true)));
  ASSERT_TRUE(run("cwebp -q 70 '" + dir / "src.png" + "' -o '" + dir / "x.webp" + "'"));
  const Bytes whole = readFile(dir / "x.webp");
  Bytes flipped = whole;
  // Every third byte of the second half is changed. The first half stays whole, so the damage lies
  // beyond the file's opening headers.
  for (std::size_t i = flipped.size() / 2; i < flipped.size(); i += 3) flipped[i] ^= 0x5a;
  // Twelve bytes hold just the RIFF header. Twenty-four end four bytes into the first chunk's
  // data, which starts at byte 20. The last case drops the leading "RIFF" tag, so the format is
  // not recognised at all.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"RIFF header only", Bytes(whole.begin(), whole.begin() + 12), "unexpected EOF"},
      {"cut in the chunk headers", Bytes(whole.begin(), whole.begin() + 24), "unexpected EOF"},
      {"cut in the bitstream", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
       "unexpected EOF"},
      {"not WebP", Bytes(whole.begin() + 4, whole.end()), "image: unknown format"},
  };
  for (const Case& c : cases) {
    auto r = detail::DecodeWebP(c.bytes, nullptr);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  auto bad = detail::DecodeWebP(flipped, nullptr);
  // Changed bytes in a lossy stream can still decode to some picture, so success is accepted. Only
  // a failure is checked, for its "webp: " prefix and its code.
  if (!bad) {
    EXPECT_EQ(bad.error().message().rfind("webp: ", 0), 0u) << bad.error().message();
    EXPECT_EQ(bad.error().code(), tamrix::ErrorCode::kCorrupt);
  }
}

TEST(WebPEncode, DwebpReadsWhatWeWriteAndAlphaIsKept) {
  ToolDir dir;
  for (bool alpha : {false, true}) {
    const Image src = smoothPicture(50, 31, alpha);
    auto bytes = Encode(Wrap(src), ImageFormat::kWebP, 90);
    ASSERT_TRUE(bytes) << bytes.error().message();
    writeFile(dir / "ours.webp", *bytes);
    const Context judged = dwebp(dir, dir / "ours.webp");
    // Two separate questions: here, whether our decoder and dwebp agree on the bytes we wrote;
    // next, whether those bytes still resemble the source.
    EXPECT_LE(maxDifference(decodeWebP(*bytes), judged), 1);
    EXPECT_GT(psnr(src, judged), 30.0) << alpha;
    int alphaOff = 0;
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x)
        alphaOff = std::max(alphaOff, std::abs(judged.pixel(x, y).a - src.at(x, y)[3]));
    // Colour may lose detail at quality 90, but alpha has to survive exactly, so no tolerance is
    // given.
    EXPECT_EQ(alphaOff, 0) << alpha;
  }
}

// At the same quality our bytes are cwebp's for the same pixels (both go through libwebp's
// own import and default settings), so the size and the picture are the same too.
TEST(WebPEncode, MatchesCwebpAtTheSameQuality) {
  ToolDir dir;
  for (int q : {30, 75, 95}) {
    for (bool alpha : {false, true}) {
      const Image src = smoothPicture(45, 29, alpha);
      writeFile(dir / "src.png", pngOf(src));
      ASSERT_TRUE(run("cwebp -q " + std::to_string(q) + " '" + dir / "src.png" + "' -o '" + dir / "c.webp" + "'"));
      auto ours = Encode(Wrap(src), ImageFormat::kWebP, q);
      ASSERT_TRUE(ours);
      // Whole files are compared, so a change to any encoder setting that alters the output shows
      // up here even if the picture looks the same.
      EXPECT_EQ(*ours, readFile(dir / "c.webp")) << "q " << q << " alpha " << alpha;
    }
  }
  // Leaving the quality out must mean 75.
  auto byDefault = Encode(Wrap(smoothPicture(16, 16, false)), ImageFormat::kWebP);
  auto at75 = Encode(Wrap(smoothPicture(16, 16, false)), ImageFormat::kWebP, 75);
  EXPECT_EQ(*byDefault, *at75);
}

TEST(WebPEncode, RefusesSizesItCannotWrite) {
  // WebP stores each side in 14 bits, so 16383 is the largest side. One pixel more is refused in
  // either direction, with a different code from that of an empty image.
  struct Case {
    int w, h;
    tamrix::ErrorCode code;
    const char* message;
  } cases[] = {
      {0, 0, tamrix::ErrorCode::kInvalidArgument, "webp: invalid image size 0x0"},
      {16384, 1, tamrix::ErrorCode::kTooLarge, "webp: image is too large to encode"},
      {1, 16384, tamrix::ErrorCode::kTooLarge, "webp: image is too large to encode"},
  };
  for (const Case& c : cases) {
    auto r = Encode(New(c.w, c.h, "#fff"), ImageFormat::kWebP);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().code(), c.code);
  }
  // The largest width allowed still encodes, which pins the limit from the other side.
  EXPECT_TRUE(Encode(New(16383, 1, "#fff"), ImageFormat::kWebP));
}

}  // namespace
