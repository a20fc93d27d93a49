// Loading, decoding and saving canvases: Load, Decode and Save over the codecs (Encode is in
// encode.cpp).
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "tamrix/file/file.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/strings/ascii.hpp"

namespace tamrix::media {

namespace detail {
bool IsJpegName(std::string_view path) {
  return strings::endsWithNoCase(path, ".jpg") || strings::endsWithNoCase(path, ".jpeg");
}
}  // namespace detail

Result<Canvas> Decode(std::span<const std::uint8_t> data) {
  auto dc = detail::DecodeImage(data);
  if (!dc) return Fail(dc.error().code(), "decode image failed: " + dc.error().message());
  return Canvas(std::move(*dc));
}

Result<Canvas> Load(std::string_view path) {
  auto bytes = detail::ReadImageFile(path);
  if (!bytes) return Fail(std::move(bytes.error()));
  return Decode(*bytes);
}

namespace detail {

namespace {

// A ReadBuffer in PageBuffers: the pages of a large image are mapped at once instead of
// faulted in one by one as the read fills them.
class PageReadBuffer final : public file::ReadBuffer {
 public:
  std::span<std::uint8_t> Room(std::size_t n, std::size_t kept) override {
    if (buf.size() < n) {
      PageBuffer bigger(n);
      if (kept > 0) std::memcpy(bigger.data(), buf.data(), kept);
      buf = std::move(bigger);
    }
    return {buf.data(), buf.size()};
  }
  PageBuffer buf;
};

}  // namespace

Result<FileBytes> ReadImageFile(std::string_view path) {
  if (path.empty()) return Fail(ErrorCode::kInvalidArgument, "path is empty");
  PageReadBuffer room;
  auto len = file::ReadBytesInto(path, room);
  if (!len) {
    // Only a failed read needs the existence test that tells the two errors apart.
    if (!file::Exists(path)) return Fail(ErrorCode::kNotFound, "file not found: " + std::string(path));
    return Fail(std::move(len.error()));
  }
  return FileBytes(std::move(room.buf), *len);
}

}  // namespace detail

namespace {

// Encode's bytes for the two formats Save writes. Encode itself lives apart, so that a program
// that only saves does not link the other encoders.
Result<std::vector<std::uint8_t>> encodeSaved(const Canvas& c, bool jpeg, std::optional<int> quality) {
  std::vector<std::uint8_t> out;
  auto r = jpeg ? detail::EncodeJpeg(c.dc, quality.value_or(85), out) : detail::EncodePng(c.dc, out);
  if (!r) return Fail(std::move(r.error()));
  return out;
}

}  // namespace

Result<void> Save(const Canvas& c, std::string_view path, std::optional<int> quality) {
  // JPEG output makes the parent directories and passes a creation error on unwrapped; PNG
  // output does neither. Either way the file is created before anything is encoded.
  const bool jpeg = detail::IsJpegName(path);
  auto f = jpeg ? file::Create(path) : file::OpenTruncate(path);
  if (!f) return Fail(jpeg ? f.error() : Error::Wrap("save image failed: ", f.error()));
  auto bytes = encodeSaved(c, jpeg, quality);
  Result<void> written = bytes ? f->Write(*bytes) : Result<void>(std::unexpect, bytes.error());
  // An error on closing is ignored: the bytes are in the file or the write has failed.
  (void)f->Close();
  if (!written) return Fail(Error::Wrap("save image failed: ", written.error()));
  return {};
}

}  // namespace tamrix::media
