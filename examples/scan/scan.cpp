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

namespace {

namespace media = tamrix::media;

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is none.
std::size_t utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  return len;
}

// `s` as a JSON string: quotes, backslashes and control characters escaped, bytes that are not
// UTF-8 replaced by U+FFFD so that the line stays valid JSON.
std::string jsonString(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    const std::size_t len = utf8Length(s);
    if (len == 0) {
      out += "\\ufffd";
      s.remove_prefix(1);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.append(s.substr(0, len));
        }
    }
    s.remove_prefix(len);
  }
  out += '"';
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
