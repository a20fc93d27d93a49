// tamrix-scan [--specified|--thorough] [--all] [-j N [--unordered]] FILE...|-
//
// Reads the code in every image named on the command line, in the order given, and prints one
// JSON object per line and image: {"file":"…","format":"QRCode","text":"…"} when a code was
// read, {"file":"…","error":"…"} otherwise. With --all, one line per code found, each with its
// position, and the error line for an image without any. "-" reads file names from standard
// input, one a line, as they come. The lines of an image leave in one write once it is done;
// with -j N the images are read on N threads and their lines still come in input order unless
// --unordered. Exit status 0 when every image was read, 1 when one was not, 2 for a wrong
// command line (see -h and the man page).
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tamrix/media/canvas.hpp"
#include "tamrix/media/decode.hpp"
#include "tamrix/strings/json_quote.hpp"

namespace {

namespace media = tamrix::media;

constexpr std::string_view kUsage =
    "usage: tamrix-scan [--specified|--thorough] [--all] [-j N [--unordered]] FILE...|-\n";

constexpr std::string_view kHelp =
    "Reads the QR code or barcode (Code 128, EAN-13, EAN-8, UPC-A, UPC-E) in each image and\n"
    "prints one JSON line per image, in the order given:\n"
    "  {\"file\":\"…\",\"format\":\"EAN-13\",\"text\":\"…\"}   a code was read\n"
    "  {\"file\":\"…\",\"error\":\"…\"}                      none was (NotFoundException), or the\n"
    "                                                 image could not be loaded\n"
    "\n"
    "  --thorough     (the default) search harder when the first passes find nothing: the\n"
    "                 picture turned, sharpened, contrast-stretched and enlarged, and more\n"
    "                 readers; an EAN/UPC text is returned only when the picture bears out\n"
    "                 every digit on two scan lines apart, with quiet zones on both sides\n"
    "  --specified    read exactly as `tamrix -decode` does, nothing more\n"
    "  --all          one line per code found, each with \"position\": its four corners\n"
    "                 [[x,y],...] in pixels; an image without any code still gets its line\n"
    "  -j, --jobs N   read N images at a time, on N threads; lines stay in input order\n"
    "  --unordered    with -j, print each image's lines as soon as it is done\n"
    "  -h, --help     print this help\n"
    "  -              read file names from standard input, one a line (find ... | tamrix-scan -)\n"
    "  --             end of options\n"
    "\n"
    "Each image's lines leave in a single write once the image is done, so lines are never\n"
    "cut by other writers of the same output. Exit status: 0 when every image was read, 1 when\n"
    "one was not (or the output failed), 2 for a wrong command line.\n";

// `s` as a JSON string: quotes, backslashes and control characters (\b and \f included, and
// 0x7F) escaped, bytes that are not UTF-8 replaced by U+FFFD so that the line stays valid JSON.
std::string jsonString(std::string_view s) {
  constexpr tamrix::strings::JsonQuoteRules kRules{.shortControls = true, .escapeDelete = true, .replaceInvalid = true};
  std::string out;
  tamrix::strings::appendJsonQuoted<kRules>(out, s);
  return out;
}

struct Settings {
  media::DecodeOptions options{.effort = media::DecodeEffort::kThorough};
  bool all = false;
  bool unordered = false;
  unsigned jobs = 1;
  std::vector<std::string_view> inputs;  // file names, "-" for standard input
};

enum class Parsed { kRun, kAskedForHelp, kWrong };

std::optional<unsigned> jobCount(std::string_view s) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n < 1 || n > 1024) return std::nullopt;
  return n;
}

Parsed parse(int argc, char** argv, Settings& s) {
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsDone || arg == "-" || !arg.starts_with('-')) {
      s.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      return Parsed::kAskedForHelp;
    } else if (arg == "--specified" || arg == "--thorough") {
      s.options.effort = arg == "--specified" ? media::DecodeEffort::kSpecified : media::DecodeEffort::kThorough;
    } else if (arg == "--all") {
      s.all = true;
    } else if (arg == "--unordered") {
      s.unordered = true;
    } else if (arg == "-j" || arg == "--jobs" || arg.starts_with("--jobs=") ||
               (arg.starts_with("-j") && arg.size() > 2)) {
      std::string_view value;
      if (arg == "-j" || arg == "--jobs") {
        if (++i >= argc) return Parsed::kWrong;
        value = argv[i];
      } else {
        value = arg.substr(arg.starts_with("--") ? 7 : 2);
      }
      const auto n = jobCount(value);
      if (!n) return Parsed::kWrong;
      s.jobs = *n;
    } else {
      return Parsed::kWrong;
    }
  }
  return s.inputs.empty() ? Parsed::kWrong : Parsed::kRun;
}

// The file names to read: those given, each "-" standing for the lines of standard input,
// read one at a time as they are asked for.
class Names {
 public:
  explicit Names(const std::vector<std::string_view>& inputs) : inputs_(inputs) {}

  bool next(std::string& name) {
    while (next_ < inputs_.size()) {
      if (inputs_[next_] != "-") {
        name = inputs_[next_++];
        return true;
      }
      if (std::getline(std::cin, name)) {
        if (name.empty()) continue;
        return true;
      }
      std::cin.clear();
      ++next_;
    }
    return false;
  }

 private:
  const std::vector<std::string_view>& inputs_;
  std::size_t next_ = 0;
};

std::string positionJson(const std::array<media::CodePoint, 4>& corners) {
  std::string out = "[";
  for (const media::CodePoint& p : corners) {
    if (out.size() > 1) out += ',';
    out += '[' + std::to_string(p.x) + ',' + std::to_string(p.y) + ']';
  }
  return out + ']';
}

std::string errorLine(const std::string& file, std::string_view error) {
  return "{\"file\":" + jsonString(file) + ",\"error\":" + jsonString(error) + "}\n";
}

// The lines of one image, and whether a code was read.
struct Scanned {
  std::string lines;
  bool read = false;
};

Scanned scan(const std::string& file, const Settings& s) {
  auto canvas = media::Load(file);
  if (!canvas) return {errorLine(file, canvas.error().message()), false};
  const std::string head = "{\"file\":" + jsonString(file) + ",\"format\":";
  if (!s.all) {
    auto code = media::DecodeAll(*canvas, s.options);
    if (!code) return {errorLine(file, code.error().message()), false};
    return {head + jsonString(media::FormatName(code->format)) + ",\"text\":" + jsonString(code->text) + "}\n", true};
  }
  Scanned out;
  for (const media::DecodedCode& code : media::DecodeEvery(*canvas, s.options)) {
    out.lines += head + jsonString(media::FormatName(code.format)) + ",\"text\":" + jsonString(code.text) +
                 ",\"position\":" + positionJson(code.position) + "}\n";
    out.read = true;
  }
  if (!out.read) out.lines = errorLine(file, "NotFoundException");
  return out;
}

// Writes all of `s` to standard output, in one write() unless the system takes less.
bool writeOut(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(std::size_t(n));
  }
  return true;
}

// Images read on several threads. The next name is taken only while few results wait for
// their turn, so that memory stays bounded however many names come.
class Pool {
 public:
  explicit Pool(const Settings& s) : settings_(s) {}

  int run(Names& names) {
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < settings_.jobs; ++i) workers.emplace_back([this] { work(); });
    std::string name;
    for (std::size_t index = 0; names.next(name); ++index) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return todo_.size() < settings_.jobs && index - written_ < 4 * std::size_t(settings_.jobs);
      });
      todo_.emplace_back(index, std::move(name));
      changed_.notify_all();
    }
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    workers.clear();  // joins
    return status_;
  }

 private:
  void work() {
    for (;;) {
      std::pair<std::size_t, std::string> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !todo_.empty() || closed_; });
        if (todo_.empty()) return;
        job = std::move(todo_.front());
        todo_.pop_front();
        changed_.notify_all();
      }
      Scanned s = scan(job.second, settings_);
      const std::lock_guard lock(mutex_);
      if (!s.read) status_ = 1;
      if (settings_.unordered) {
        if (!writeOut(s.lines)) status_ = 1;
        ++written_;
      } else {
        done_.emplace(job.first, std::move(s.lines));
        for (auto it = done_.find(written_); it != done_.end(); it = done_.find(written_)) {
          if (!writeOut(it->second)) status_ = 1;
          done_.erase(it);
          ++written_;
        }
      }
      changed_.notify_all();
    }
  }

  const Settings& settings_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, std::string>> todo_;
  std::map<std::size_t, std::string> done_;
  std::size_t written_ = 0;  // results written (in input order unless unordered)
  bool closed_ = false;
  int status_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  switch (parse(argc, argv, settings)) {
    case Parsed::kAskedForHelp: return writeOut(std::string(kUsage) + "\n" + std::string(kHelp)) ? 0 : 1;
    case Parsed::kWrong: std::fputs(kUsage.data(), stderr); return 2;
    case Parsed::kRun: break;
  }
  Names names(settings.inputs);
  if (settings.jobs > 1) return Pool(settings).run(names);
  int status = 0;
  std::string name;
  while (names.next(name)) {
    const Scanned s = scan(name, settings);
    const bool written = writeOut(s.lines);
    if (!s.read || !written) status = 1;
  }
  return status;
}
