// Placeholder until barcodes land.
#include "media/barcode.hpp"
namespace tamrix::media {
// Ignores its arguments and returns an error, so callers take their failure path and never receive
// a Canvas from this call.
Result<Canvas> GenerateBarcode(std::string_view, int, int) { return Fail("barcode generation is not built yet"); }
Result<std::string> DecodeBarcode(const Canvas&) { return Fail("barcode recognition is not built yet"); }
Result<std::string> DecodeAll(const Canvas&) { return Fail("code recognition is not built yet"); }
}  // namespace tamrix::media
