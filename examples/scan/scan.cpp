// tamrix-scan [--specified|--thorough] FILE...
//
// Reads the code in every image named on the command line, in the order given, and prints one
// JSON object per line and image: {"file":"…","format":"QRCode","text":"…"} when a code was
// read, {"file":"…","error":"…"} otherwise. The thorough search is the default; --specified
// reads exactly as `tamrix -decode` does. Exit status 0 when every image was read, 1 when one
// was not, 2 for a wrong command line.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/decode.hpp"
#include "tamrix/strings/json_quote.hpp"

namespace {

namespace media = tamrix::media;

// `s` as a JSON string: quotes, backslashes and control characters (\b and \f included, and
// 0x7F) escaped, bytes that are not UTF-8 replaced by U+FFFD so that the line stays valid JSON.
std::string jsonString(std::string_view s) {
  constexpr tamrix::strings::JsonQuoteRules kRules{.shortControls = true, .escapeDelete = true, .replaceInvalid = true};
  std::string out;
  tamrix::strings::appendJsonQuoted<kRules>(out, s);
  return out;
}

int usage() {
  std::fputs("usage: tamrix-scan [--specified|--thorough] FILE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  media::DecodeOptions options{.effort = media::DecodeEffort::kThorough};
  std::vector<std::string_view> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--specified") {
      options.effort = media::DecodeEffort::kSpecified;
    } else if (!optionsDone && arg == "--thorough") {
      options.effort = media::DecodeEffort::kThorough;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return usage();

  int status = 0;
  for (const std::string_view file : files) {
    std::string line = "{\"file\":" + jsonString(file);
    std::optional<std::string> error;
    if (auto canvas = media::Load(file); !canvas) {
      error = canvas.error().message();
    } else if (auto code = media::DecodeAll(*canvas, options); !code) {
      error = code.error().message();
    } else {
      line += ",\"format\":" + jsonString(media::FormatName(code->format)) + ",\"text\":" + jsonString(code->text);
    }
    if (error) {
      line += ",\"error\":" + jsonString(*error);
      status = 1;
    }
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? status : 1;
}
