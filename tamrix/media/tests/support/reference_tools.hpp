// Helpers of the tests judged by the WebP, HEIF and AVIF reference tools (cwebp, dwebp,
// heif-enc, heif-convert, avifenc, avifdec): a scratch folder, files written and read, tools
// run on them, and contexts compared channel by channel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/image.hpp"
#include "tamrix/media/tests/support/command.hpp"
#include "tamrix/media/tests/support/image_files.hpp"

namespace tamrix::media::test {

// A folder of its own under TMPDIR, removed with everything in it.
class ToolDir {
 public:
  ToolDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tamrix-tools-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ToolDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ToolDir(const ToolDir&) = delete;
  ToolDir& operator=(const ToolDir&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a command line, failing the test (and returning false) when it does not exit with 0.
inline bool run(const std::string& cmd) {
  auto [out, status] = RunCommand(cmd + " >/dev/null 2>&1");
  EXPECT_EQ(status, 0) << cmd;
  return status == 0;
}

// A picture of smooth gradients and a few hard edges (what lossy coders are made for); with
// `alpha`, its alpha falls from opaque at the top to clear at the bottom, with a clear hole.
inline Image smoothPicture(int w, int h, bool alpha) {
  Image img(w, h, AlphaMode::Straight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = std::uint8_t(x * 255 / std::max(1, w - 1));
      p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
      p[2] = x > w / 2 && y < h / 3 ? 230 : 40;
      const bool hole = x > w / 4 && x < w / 2 && y > h / 2 && y < 3 * h / 4;
      p[3] = !alpha ? 255 : hole ? 0 : std::uint8_t(255 - y * 200 / std::max(1, h - 1));
    }
  return img;
}

// The image written as PNG (straight alpha, RGB when opaque) by our own encoder.
inline Bytes pngOf(const Image& img) {
  auto bytes = Encode(Wrap(img), ImageFormat::kPng);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? *bytes : Bytes{};
}

// The PNG file a reference tool wrote, decoded into a context (premultiplied, like ours).
inline Context decodedPng(const std::string& path) {
  auto dc = detail::DecodeImage(readFile(path));
  EXPECT_TRUE(dc) << path << ": " << dc.error().message();
  return dc ? std::move(*dc) : Context(0, 0);
}

// The largest difference of one channel between two contexts of the same size, or 256 when
// the sizes differ.
inline int maxDifference(const Context& a, const Context& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  const PixelView pa = a.pixels(), pb = b.pixels();
  int worst = 0;
  for (int y = 0; y < pa.height(); ++y)
    for (int i = 0; i < pa.width() * 4; ++i) worst = std::max(worst, std::abs(int(pa.row(y)[i]) - int(pb.row(y)[i])));
  return worst;
}

// The peak signal-to-noise ratio of `got` against the straight-alpha `want`, over the colour
// channels of its opaque pixels, in dB.
inline double psnr(const Image& want, const Context& got) {
  double sum = 0;
  std::size_t n = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const std::uint8_t* w = want.at(x, y);
      if (w[3] != 255) continue;
      const Color c = got.pixel(x, y);
      const int d[3] = {int(c.r) - w[0], int(c.g) - w[1], int(c.b) - w[2]};
      for (int v : d) sum += double(v) * v;
      n += 3;
    }
  if (n == 0 || sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace tamrix::media::test
