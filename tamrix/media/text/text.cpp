// Text decoding for the text drawing code.
#include <string>
#include <string_view>

#include "tamrix/media/text.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::media {

std::u32string DecodeUtf8(std::string_view s) { return strings::decodeUtf8(s); }

}  // namespace tamrix::media
