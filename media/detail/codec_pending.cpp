// Formats whose decoders have not landed yet.
#include "media/detail/codec.hpp"

namespace tamrix::media::detail {
Result<Context> DecodeGif(std::span<const std::uint8_t>) { return Fail("gif: decoder not built yet"); }
Result<Context> DecodeBmp(std::span<const std::uint8_t>) { return Fail("bmp: decoder not built yet"); }
Result<Context> DecodeTiff(std::span<const std::uint8_t>) { return Fail("tiff: decoder not built yet"); }
}  // namespace tamrix::media::detail
