// A thumbnail handler: the uploaded image's bytes in (standard input), a JPEG thumbnail of
// the requested size out (standard output), cropped to fill the size. Nothing touches the
// file system. Failures answer with the HTTP status a web service would send, chosen by the
// error's code, and the error's text.
//
//   thumbnail 160 120 < photo.png > thumb.jpg
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/effect.hpp"

namespace {

struct Response {
  int status = 200;
  std::vector<std::uint8_t> body;  // the JPEG, or the error text
};

int StatusOf(const tamrix::Error& e) {
  switch (e.code()) {
    case tamrix::ErrorCode::kCorrupt: return 400;      // bad request: the upload is damaged
    case tamrix::ErrorCode::kTooLarge: return 413;     // content too large
    case tamrix::ErrorCode::kUnsupported: return 415;  // unsupported media type
    default: return 500;
  }
}

Response Thumbnail(std::span<const std::uint8_t> upload, int width, int height) {
  auto image = tamrix::media::Decode(upload).and_then([&](tamrix::media::Canvas c) {
    tamrix::media::Fill(c, width, height);
    return tamrix::media::Encode(c, tamrix::media::ImageFormat::kJpeg, 80);
  });
  if (!image) {
    const std::string& text = image.error().message();
    return {StatusOf(image.error()), std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  return {200, std::move(*image)};
}

// Uploads above this are refused before they are decoded, as a web server would.
constexpr std::size_t kMaxUpload = std::size_t(32) << 20;

// The whole upload, or nothing when it is larger than kMaxUpload.
std::optional<std::vector<std::uint8_t>> ReadUpload(std::FILE* in) {
  std::vector<std::uint8_t> out;
  std::uint8_t buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) {
    if (out.size() + n > kMaxUpload) return std::nullopt;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thumbnail WIDTH HEIGHT < image > thumbnail.jpg\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    std::fprintf(stderr, "400 width and height must be 1..4096\n");
    return 1;
  }
  // Decoding refuses images above 40 megapixels (kTooLarge) before allocating their pixels.
  tamrix::media::SetMaxPixels(40'000'000);
  const auto upload = ReadUpload(stdin);
  if (!upload) {
    std::fprintf(stderr, "413 upload larger than 32 MiB\n");
    return 1;
  }
  const Response r = Thumbnail(*upload, width, height);
  if (r.status != 200) {
    std::fprintf(stderr, "%d %.*s\n", r.status, int(r.body.size()), reinterpret_cast<const char*>(r.body.data()));
    return 1;
  }
  return std::fwrite(r.body.data(), 1, r.body.size(), stdout) == r.body.size() ? 0 : 1;
}
