#include "tamrix/media/canvas.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "tamrix/file/file.hpp"
#include "tamrix/media/detail/codec.hpp"
#include "tamrix/media/util.hpp"

namespace tamrix::media {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

namespace detail {
bool IsJpegName(std::string_view path) {
  std::string lower(path);
  for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return endsWith(lower, ".jpg") || endsWith(lower, ".jpeg");
}
}  // namespace detail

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

Result<Canvas> Decode(std::span<const std::uint8_t> data) {
  auto dc = detail::DecodeImage(data);
  if (!dc) return Fail(dc.error().code(), "decode image failed: " + dc.error().message());
  return Canvas(std::move(*dc));
}

Result<std::vector<std::uint8_t>> Encode(const Canvas& c, ImageFormat format, std::optional<int> quality) {
  std::vector<std::uint8_t> out;
  auto r = format == ImageFormat::kJpeg ? detail::EncodeJpeg(c.dc, quality.value_or(85), out)
                                        : detail::EncodePng(c.dc, out);
  if (!r) return Fail(std::move(r.error()));
  return out;
}

Result<Canvas> Load(std::string_view path) {
  auto bytes = detail::ReadImageFile(path);
  if (!bytes) return Fail(std::move(bytes.error()));
  return Decode(*bytes);
}

namespace detail {

namespace {

// The file library's ReadBytes for a file on the disk, into a PageBuffer: the same errors, but
// the pages of a large image are mapped at once instead of faulted in one by one.
Result<FileBytes> readFromDisk(std::string_view path) {
  const std::string name(path);
  if (name.find('\0') != std::string::npos) return Fail(Error::FromErrno("open", name, EINVAL));
  file::File f(::open(name.c_str(), O_RDONLY | O_CLOEXEC), name);
  if (!f.isOpen()) return Fail(Error::FromErrno("open", name, errno));
  std::size_t want = 512;
  struct stat st;
  if (::fstat(f.fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    want = std::size_t(st.st_size) + 1;  // one more byte to see the end at once
  }
  PageBuffer buf(want);
  std::size_t len = 0;
  for (;;) {
    if (len == buf.size()) {  // the file grew since fstat
      PageBuffer bigger(buf.size() * 2);
      std::memcpy(bigger.data(), buf.data(), len);
      buf = std::move(bigger);
    }
    auto n = f.Read(std::span(buf.data() + len, buf.size() - len));
    if (!n) return Fail(std::move(n.error()));
    if (*n == 0) break;
    len += *n;
  }
  return FileBytes(std::move(buf), len);
}

}  // namespace

Result<FileBytes> ReadImageFile(std::string_view path) {
  if (path.empty()) return Fail(ErrorCode::kInvalidArgument, "path is empty");
  Result<FileBytes> bytes = file::ReadFileFromMemory(path)
                                ? file::ReadBytes(path).transform([](file::Bytes b) { return FileBytes(std::move(b)); })
                                : readFromDisk(path);
  if (!bytes) {
    // Only a failed read needs the existence test that tells the two errors apart.
    if (!file::Exists(path)) return Fail(ErrorCode::kNotFound, "file not found: " + std::string(path));
    return Fail(bytes.error());
  }
  return bytes;
}

}  // namespace detail

Result<void> Save(const Canvas& c, std::string_view path, std::optional<int> quality) {
  // JPEG output makes the parent directories and passes a creation error on unwrapped; PNG
  // output does neither. Either way the file is created before anything is encoded.
  const bool jpeg = detail::IsJpegName(path);
  auto f = jpeg ? file::Create(path) : file::OpenTruncate(path);
  if (!f) return Fail(jpeg ? f.error() : Error::Wrap("save image failed: ", f.error()));
  auto bytes = Encode(c, jpeg ? ImageFormat::kJpeg : ImageFormat::kPng, quality);
  Result<void> written = bytes ? f->Write(*bytes) : Result<void>(std::unexpect, bytes.error());
  // An error on closing is ignored: the bytes are in the file or the write has failed.
  (void)f->Close();
  if (!written) return Fail(Error::Wrap("save image failed: ", written.error()));
  return {};
}

}  // namespace tamrix::media
