// Placeholder until QR codes land.
#include "media/qrcode.hpp"
namespace tamrix::media {
Result<Canvas> GenerateQRCode(std::string_view, int) { return Fail("qr code generation is not built yet"); }
Result<std::string> DecodeQRCode(const Canvas&) { return Fail("qr code recognition is not built yet"); }
}  // namespace tamrix::media
