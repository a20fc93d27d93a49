// Fuzz target: Decompress on arbitrary bytes, as gzip when the first byte is odd and as zlib
// otherwise; what comes out must never be more than the stream can describe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tamrix/file/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool gzip = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  tamrix::file::Bytes partial;
  auto out = tamrix::file::Decompress(stream, gzip ? "gzip" : "", &partial);
  // Deflate expands at most 1032 to 1; a longer result means bytes were made up.
  const std::size_t most = stream.size() * 1032 + 64;
  if ((out && out->size() > most) || partial.size() > most) std::abort();
  return 0;
}
