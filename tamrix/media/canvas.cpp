#include "tamrix/media/canvas.hpp"

#include <cctype>
#include <string>

#include "tamrix/file/file.hpp"
#include "tamrix/media/detail/codec.hpp"
#include "tamrix/media/util.hpp"

namespace tamrix::media {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isJpegName(std::string_view path) {
  std::string lower(path);
  for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return endsWith(lower, ".jpg") || endsWith(lower, ".jpeg");
}

}  // namespace

Canvas New(int width, int height, std::string_view bg) {
  Canvas c(Context(width, height));
  if (!bg.empty()) {
    c.bgColor = std::string(bg);
    SetColor(c, bg);
    c.dc.clear();
  }
  return c;
}

Canvas Wrap(const Image& img) { return Canvas(Context::fromImage(img)); }

Result<Canvas> Load(std::string_view path) {
  if (path.empty()) return Fail(ErrorCode::kInvalidArgument, "path is empty");
  auto bytes = file::ReadBytes(path);
  if (!bytes) {
    // Only a failed read needs the existence test that tells the two errors apart.
    if (!file::Exists(path)) return Fail(ErrorCode::kNotFound, "file not found: " + std::string(path));
    return Fail(bytes.error());
  }
  auto dc = detail::DecodeImage(*bytes);
  if (!dc) return Fail(dc.error().code(), "decode image failed: " + dc.error().message());
  return Canvas(std::move(*dc));
}

Result<void> Save(const Canvas& c, std::string_view path, std::optional<int> quality) {
  if (isJpegName(path)) {
    auto f = file::Create(path);
    if (!f) return Fail(f.error());
    auto r = detail::EncodeJpeg(c.dc, quality.value_or(85), *f);
    (void)f->Close();
    if (!r) return Fail(Error::Wrap("save image failed: ", r.error()));
    return {};
  }
  auto f = file::OpenTruncate(path);
  if (!f) return Fail(Error::Wrap("save image failed: ", f.error()));
  auto r = detail::EncodePng(c.dc, *f);
  (void)f->Close();
  if (!r) return Fail(Error::Wrap("save image failed: ", r.error()));
  return {};
}

}  // namespace tamrix::media
