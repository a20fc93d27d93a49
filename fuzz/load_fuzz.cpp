// Fuzz target: Load on arbitrary bytes, fed through the in-memory overlay so that the lookup
// and read path is exercised along with every decoder. Whatever decodes is then written
// again: as PNG, which must decode back to exactly the same pixels, and as JPEG.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tamrix/file/file.hpp"
#include "tamrix/file/memory.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"

namespace {

// A file in memory to encode into; its content read back.
struct MemoryFile {
  tamrix::file::File file{::memfd_create("fuzz-out", MFD_CLOEXEC), "fuzz-out"};

  tamrix::file::Bytes contents() {
    tamrix::file::Bytes out(std::size_t(::lseek(file.fd(), 0, SEEK_END)));
    if (::pread(file.fd(), out.data(), out.size(), 0) != ssize_t(out.size())) std::abort();
    return out;
  }
};

void roundTrip(const tamrix::media::Context& dc) {
  MemoryFile png;
  if (!png.file.isOpen()) return;
  if (!tamrix::media::detail::EncodePng(dc, png.file)) std::abort();
  const auto bytes = png.contents();
  auto back = tamrix::media::detail::DecodeImage(bytes);
  if (!back || back->width() != dc.width() || back->height() != dc.height()) std::abort();
  for (int y = 0; y < dc.height(); ++y)
    for (int x = 0; x < dc.width(); ++x)
      if (!(back->pixel(x, y) == dc.pixel(x, y))) std::abort();

  MemoryFile jpg;
  if (!jpg.file.isOpen()) return;
  if (!tamrix::media::detail::EncodeJpeg(dc, 85, jpg.file)) std::abort();
  auto decoded = tamrix::media::detail::DecodeImage(jpg.contents());
  if (!decoded || decoded->width() != dc.width()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small enough that a fuzzed size can never make a run slow or large.
  tamrix::media::SetMaxPixels(std::int64_t(4) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kName = "/fuzz/input.img";
  tamrix::file::AddMemFile(kName, tamrix::file::Bytes(data, data + size));
  auto c = tamrix::media::Load(kName);
  tamrix::file::RemoveMemFile(kName);
  if (!c || c->Width() == 0 || c->Height() == 0) return 0;
  // Premultiplied values must never exceed their alpha.
  for (int y = 0; y < c->Height(); ++y) {
    for (int x = 0; x < c->Width(); ++x) {
      const auto px = c->dc.pixel(x, y);
      if (px.r > px.a || px.g > px.a || px.b > px.a) std::abort();
    }
  }
  if (std::int64_t(c->Width()) * c->Height() <= (1 << 18)) roundTrip(c->dc);
  return 0;
}
