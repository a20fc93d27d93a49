// The table of the usual font files of each system.
#include <string_view>

#include "tamrix/media/text.hpp"

namespace tamrix::media {

// Maps each system and generic family to candidate font files, in the order their faces are tried
// for a character. The registry finds loaded fonts again by these exact strings.
const FontFileTable& defaultFontFiles() {
  // A directory part narrows the match: FindFont compares whole trailing path components, so
  // "dejavu/DejaVuSans.ttf" needs that parent directory.
  static const FontFileTable table = {
      {"windows",
       {{"serif", {"simsun.ttc", "times.ttf"}},
        {"sans-serif", {"msyh.ttc", "arial.ttf"}},
        {"monospace", {"consola.ttf", "simsun.ttc"}}}},
      {"darwin",
       {{"serif", {"Songti.ttc", "Times New Roman.ttf"}},
        {"sans-serif", {"Hiragino Sans GB.ttc", "PingFang.ttc", "Helvetica.ttf"}},
        {"monospace", {"Menlo.ttc", "Courier New.ttf", "Hiragino Sans GB.ttc"}}}},
      {"linux",
       {{"serif", {"dejavu/DejaVuSerif.ttf", "wqy-microhei.ttc", "noto/NotoSerifCJK-Regular.ttc"}},
        {"sans-serif", {"dejavu/DejaVuSans.ttf", "wqy-microhei.ttc", "noto/NotoSansCJK-Regular.ttc"}},
        {"monospace", {"dejavu/DejaVuSansMono.ttf", "wqy-microhei_mono.ttc", "droid/DroidSansMono.ttf"}}}},
  };
  return table;
}

// Chosen at compile time; a supported system's name must equal its key in the table above.
std::string_view currentSystem() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "";
#endif
}

}  // namespace tamrix::media
