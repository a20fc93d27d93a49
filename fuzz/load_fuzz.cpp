// Fuzz target: Load on arbitrary bytes, fed through the in-memory overlay so that the lookup
// and read path is exercised along with every decoder.
#include <cstddef>
#include <cstdint>

#include "file/memory.hpp"
#include "media/canvas.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small enough that a fuzzed size can never make a run slow or large.
  tamrix::media::SetMaxPixels(std::int64_t(4) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kName = "/fuzz/input.img";
  tamrix::file::AddMemFile(kName, tamrix::file::Bytes(data, data + size));
  auto c = tamrix::media::Load(kName);
  if (c && c->Width() > 0 && c->Height() > 0) {
    // Touch the last pixel: the decoded rows must all be there.
    volatile auto px = c->dc.pixel(c->Width() - 1, c->Height() - 1);
    (void)px;
  }
  tamrix::file::RemoveMemFile(kName);
  return 0;
}
