// tamrix-thumb: thumbnails of many photos in one run, upright and in sRGB, one JSON line per
// input on standard output. `tamrix-thumb --help` lists the options and exit statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/thumbnail.hpp"
#include "tamrix/strings/json_quote.hpp"

namespace {

namespace media = tamrix::media;
namespace fs = std::filesystem;

// Turns command-line arguments into settings, picks an output name for each input, and makes the
// thumbnails on one or more workers that share a counter of inputs. The names are all fixed before
// the first worker starts, so they do not depend on which thumbnail finishes first. Each worker
// makes a thumbnail, saves it through a temporary file and a rename, and hands one finished JSON
// line to the reporter, whose lock keeps lines whole and collects failures. The exit status is
// read from the reporter after the workers have been joined.
constexpr std::string_view kUsage =
    "usage: tamrix-thumb [-s WxH] [--crop] [-f jpeg|png|webp|avif] [-q Q] [-o DIR|PATTERN] [-j N] FILE...\n";

constexpr std::string_view kHelp =
    "Makes a thumbnail of every FILE (PNG, JPEG, GIF, BMP, TIFF, WebP, AVIF or HEIC, told by its\n"
    "content), turned upright from its EXIF orientation and converted to sRGB from its embedded\n"
    "profile.\n"
    "\n"
    "Options:\n"
    "  -s, --size WxH     fit inside W x H pixels (W, WxH, Wx or xH; default 128x128)\n"
    "  -c, --crop         cover W x H exactly, cropping the overflow around the centre\n"
    "  -f, --format F     output format: jpeg (default), png, webp or avif\n"
    "  -q, --quality Q    JPEG, WebP or AVIF quality, 1 to 100 (default 85)\n"
    "      --srgb         embed the sRGB profile in a JPEG or PNG output\n"
    "  -o, --output OUT   a directory (existing, or ending in /), or a pattern whose %s becomes\n"
    "                     the input's name without its suffix; default: %s_thumb beside the input\n"
    "  -j, --jobs N       thumbnails made at once (default 1)\n"
    "  -h, --help         this text\n"
    "\n"
    "Output: one JSON line per FILE, written whole as soon as it is done:\n"
    "  {\"file\":F,\"out\":O,\"width\":W,\"height\":H,\"orientation\":N,\"profile\":P or null}\n"
    "  {\"file\":F,\"error\":MESSAGE,\"code\":CODE}\n"
    "\n"
    "The format's suffix is added to an output name without one. Two inputs never get the same\n"
    "output name, and no output takes an input's name: a later one gets -2, -3, ... before its\n"
    "suffix. Each thumbnail is written to a temporary file in its folder and renamed into place.\n"
    "A progress line goes to standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 when every FILE got its thumbnail, 1 when one did not, 2 for a wrong command\n"
    "line.\n";

// Only the box is set here; format, quality and fit keep the library's defaults until an option
// changes them.
media::ThumbnailOptions defaultBox() {
  media::ThumbnailOptions t;
  t.Width = t.Height = 128;
  return t;
}

// Filled by parseArgs and only read after that, so the workers share one copy without a lock. An
// empty output means "beside the input"; applyValue refuses an empty -o value, so the two cases
// cannot be confused.
struct Settings {
  media::ThumbnailOptions thumb = defaultBox();
  std::string output;
  int jobs = 1;
  std::vector<std::string> files;
};

// Returns the exit status 2 so that parseArgs can return the call itself as the int side of its
// variant.
int usageError(std::string_view message) {
  std::string text = "tamrix-thumb: " + std::string(message) + "\n" + std::string(kUsage);
  std::fwrite(text.data(), 1, text.size(), stderr);
  return 2;
}

// The whole text must be the number: "10q" stops at the q, so end is not the end of the text and
// the result is null. A number too large for int comes back through ec, and the range is checked
// last.
std::optional<int> parseInt(std::string_view s, int lo, int hi) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// "W", "WxH", "Wx" or "xH"; a missing side is 0.
bool parseSize(std::string_view s, media::ThumbnailOptions& t) {
  // Without an x, find gives npos, so w is the whole text and h is empty. "200x" gives 200 and 0,
  // "x150" gives 0 and 150, and "64" gives a 64 x 64 box.
  const std::size_t x = s.find('x');
  const std::string_view w = s.substr(0, x), h = x == std::string_view::npos ? "" : s.substr(x + 1);
  // The lower limit 1 refuses a typed 0, which leaves 0 free to mean a side that was left out. t
  // is not touched until both sides have passed.
  const auto wv = w.empty() ? std::optional<int>(0) : parseInt(w, 1, media::Context::kMaxSide);
  const auto hv = h.empty() ? std::optional<int>(0) : parseInt(h, 1, media::Context::kMaxSide);
  if (!wv || !hv || (*wv == 0 && *hv == 0)) return false;
  if (x == std::string_view::npos) t.Height = *wv;  // "W": a square box
  else t.Height = *hv;
  t.Width = *wv;
  return true;
}

// The options that take a value ("-s V", "--size V" or "--size=V").
bool takesValue(std::string_view name) {
  // Names must match exactly, so a value joined to a short option, as in "-s50", ends as an
  // unknown option. A name added here also needs its branch in applyValue, which ignores names it
  // does not know.
  for (std::string_view n : {"-s", "--size", "-f", "--format", "-q", "--quality", "-o", "--output", "-j", "--jobs"})
    if (name == n) return true;
  return false;
}

// Applies one option with its value; an error text for a value it refuses.
std::optional<std::string> applyValue(Settings& s, std::string_view name, std::string_view v) {
  if (name == "-s" || name == "--size") {
    if (!parseSize(v, s.thumb)) return "invalid size '" + std::string(v) + "' (want W, WxH, Wx or xH)";
  } else if (name == "-f" || name == "--format") {
    if (v == "jpeg" || v == "jpg") s.thumb.Format = media::ImageFormat::kJpeg;
    else if (v == "png") s.thumb.Format = media::ImageFormat::kPng;
    else if (v == "webp") s.thumb.Format = media::ImageFormat::kWebP;
    else if (v == "avif") s.thumb.Format = media::ImageFormat::kAvif;
    else return "unknown format '" + std::string(v) + "' (want jpeg, png, webp or avif)";
  } else if (name == "-q" || name == "--quality") {
    const auto q = parseInt(v, 1, 100);
    if (!q) return "invalid quality '" + std::string(v) + "' (want 1 to 100)";
    s.thumb.Quality = *q;
  } else if (name == "-o" || name == "--output") {
    if (v.empty()) return std::string("empty output name");
    s.output = v;
  } else if (name == "-j" || name == "--jobs") {
    const auto j = parseInt(v, 1, 1024);
    if (!j) return "invalid job count '" + std::string(v) + "' (want 1 to 1024)";
    s.jobs = *j;
  }
  return std::nullopt;
}

// The settings of the command line, or the exit status to end with (0 after --help).
std::variant<Settings, int> parseArgs(int argc, char** argv) {
  // Options are applied from left to right, so the last of a repeated option wins, and files and
  // options may be mixed.
  Settings s;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" counts as a file name, and so does everything after "--", which lets a name start
    // with a dash.
    if (optionsDone || arg == "-" || !arg.starts_with("-")) {
      s.files.emplace_back(arg);
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      // Arguments after --help are not looked at, while a wrong one before it has already ended
      // the parse with status 2.
      return 0;
    } else if (arg == "-c" || arg == "--crop") {
      s.thumb.Fit = media::ThumbnailFit::kCover;
    } else if (arg == "--srgb") {
      s.thumb.EmbedSrgb = true;
    } else if (const std::size_t eq = arg.find('=');
               arg.starts_with("--") && eq != std::string_view::npos && takesValue(arg.substr(0, eq))) {
      // The split is at the first '=', so "--output=a=b" gives the value "a=b". "--crop=1" does
      // not get here, because --crop takes no value, and is refused as unknown.
      if (auto bad = applyValue(s, arg.substr(0, eq), arg.substr(eq + 1)))
        return usageError(std::string(arg.substr(0, eq)) + ": " + *bad);
    } else if (takesValue(arg)) {
      if (i + 1 >= argc) return usageError("option " + std::string(arg) + " needs a value");
      // The next argument is taken as the value whatever it looks like, so "-o -x" names the
      // output "-x". The check above keeps this from reading past the last argument.
      if (auto bad = applyValue(s, arg, argv[++i])) return usageError(std::string(arg) + ": " + *bad);
    } else {
      return usageError("unknown option " + std::string(arg));
    }
  }
  if (s.files.empty()) return usageError("no input files");
  // Checked after the loop so that --crop and -s may come in either order. A side left out is 0,
  // so "--crop -s 100x" is refused, while --crop alone uses the 128 x 128 default.
  if (s.thumb.Fit == media::ThumbnailFit::kCover && (s.thumb.Width == 0 || s.thumb.Height == 0))
    return usageError("--crop needs both sides of the size");
  return s;
}

}  // namespace

namespace {

std::string suffixOf(media::ImageFormat f) {
  switch (f) {
    case media::ImageFormat::kPng: return ".png";
    case media::ImageFormat::kWebP: return ".webp";
    case media::ImageFormat::kAvif: return ".avif";
    case media::ImageFormat::kJpeg: break;
  }
  return ".jpg";
}

std::string withSuffix(std::string name, const std::string& suffix) {
  // A name that already has a suffix is kept as it is, even when that suffix belongs to another
  // format than the one written.
  if (fs::path(name).extension().empty()) name += suffix;
  return name;
}

// Where the thumbnail of `file` goes before names are made distinct.
std::string outputName(const Settings& s, const std::string& file) {
  const fs::path in(file);
  const std::string stem = in.stem().string(), suffix = suffixOf(s.thumb.Format);
  // A file given without a folder has an empty parent path, so "photo.jpg" becomes
  // "photo_thumb.jpg" and "a/photo.jpg" becomes "a/photo_thumb.jpg".
  if (s.output.empty()) return (in.parent_path() / (stem + "_thumb" + suffix)).string();
  if (s.output.find("%s") != std::string::npos) {
    std::string out = s.output;
    // The search goes on after the inserted stem, so a "%s" within the input's own name is not
    // replaced again, which could otherwise loop without end.
    for (std::size_t at = out.find("%s"); at != std::string::npos; at = out.find("%s", at + stem.size()))
      out.replace(at, 2, stem);
    return withSuffix(out, suffix);
  }
  std::error_code ec;
  // The trailing slash is enough for a folder that does not exist yet, since replaceFile makes it.
  // Without the slash, "out" is a folder only if it exists now; otherwise it is a file name and
  // becomes "out.jpg". The output is not empty here, so back() is valid.
  if (s.output.back() == '/' || fs::is_directory(s.output, ec)) return (fs::path(s.output) / (stem + suffix)).string();
  return withSuffix(s.output, suffix);
}

// The name that identifies a file whatever way it is spelled.
std::string identity(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and tidies the rest, so it also
  // works for outputs not yet written: "b/../a/x.jpg" and "a/x.jpg" compare equal. If it fails,
  // the spelling itself is the identity.
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : p.string();
}

// One output name per input, none equal to another or to any input: a later clash gets -2, -3,
// ... before its suffix.
std::vector<std::string> distinctOutputs(const Settings& s) {
  std::set<std::string> taken;
  // Every input goes in before the first output is chosen, so an output cannot take the name of an
  // input that comes later in the list. Other files on disk are not entered, so an existing one
  // may be replaced.
  for (const std::string& f : s.files) taken.insert(identity(f));
  std::vector<std::string> outs;
  for (const std::string& f : s.files) {
    const std::string base = outputName(s, f);
    std::string out = base;
    // Each try starts again from base, so three inputs with "-o one.png" get one.png, one-2.png
    // and one-3.png, not one-2-3.png.
    for (int n = 2; taken.contains(identity(out)); ++n) {
      const fs::path p(base);
      out = (p.parent_path() / (p.stem().string() + "-" + std::to_string(n) + p.extension().string())).string();
    }
    taken.insert(identity(out));
    outs.push_back(out);
  }
  return outs;
}

}  // namespace

namespace {

// Returns the text with its quotes, so callers add none. File names and messages must pass through
// here, because a raw newline or quote in one would break the line-by-line output.
std::string jsonString(std::string_view s) {
  constexpr tamrix::strings::JsonQuoteRules kRules{.shortControls = true, .escapeDelete = true, .replaceInvalid = true};
  std::string out;
  tamrix::strings::appendJsonQuoted<kRules>(out, s);
  return out;
}

// All of `data` to the descriptor, in one write unless the system takes less.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // A signal that arrives before anything is written is no failure, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// The error number is an argument rather than read from errno here, so a caller can save it before
// a cleanup call overwrites it.
tamrix::Error ioError(std::string_view what, const std::string& path, int err) {
  return tamrix::Error(tamrix::ErrorCode::kIo, std::string(what) + " " + path + ": " + std::strerror(err));
}

// The bytes written to a new temporary file beside `out` and renamed to `out`, so that `out`
// is either what it was or the whole new thumbnail. The folder is made when missing.
tamrix::Result<void> replaceFile(const std::string& out, std::span<const std::uint8_t> bytes, int serial) {
  const fs::path p(out);
  const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::error_code ec;
  // A failure is not looked at here: if the folder is still missing, the open below fails and
  // reports it.
  fs::create_directories(dir, ec);
  // The temporary file must be in the same folder as out, because rename cannot cross file
  // systems. The process id and the input's index keep parallel runs and workers apart.
  const std::string tmp =
      (dir / ("." + p.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial)))
          .string();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return tamrix::Fail(ioError("create", tmp, errno));
  const bool ok = writeAll(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // Saved before close, which may set errno itself.
  const int writeErr = errno;
  if (::close(fd) != 0 || !ok) {
    ::unlink(tmp.c_str());
    return tamrix::Fail(ioError("write", tmp, ok ? errno : writeErr));
  }
  if (::rename(tmp.c_str(), out.c_str()) != 0) {
    // Saved before unlink, which could replace the reason the rename failed.
    const int err = errno;
    ::unlink(tmp.c_str());
    return tamrix::Fail(ioError("rename", out, err));
  }
  return {};
}

// The JSON line of one input, its thumbnail made and saved.
std::string thumbnailLine(const Settings& s, const std::string& file, const std::string& out, int serial, bool& ok) {
  std::string line = "{\"file\":" + jsonString(file);
  auto t = media::Thumbnail(std::string_view(file), s.thumb);
  // A failed thumbnail passes its error on to saved, so one branch below reports both kinds of
  // failure, and a saved result means t holds a value.
  tamrix::Result<void> saved = t ? replaceFile(out, t->Bytes, serial) : tamrix::Result<void>(std::unexpect, t.error());
  ok = saved.has_value();
  if (!ok) {
    line += ",\"error\":" + jsonString(saved.error().message()) +
            ",\"code\":" + jsonString(tamrix::ErrorCodeName(saved.error().code())) + "}\n";
    return line;
  }
  line += ",\"out\":" + jsonString(out) + ",\"width\":" + std::to_string(t->Width) +
          ",\"height\":" + std::to_string(t->Height) + ",\"orientation\":" + std::to_string(t->Orientation) +
          ",\"profile\":" + (t->Profile.empty() ? std::string("null") : jsonString(t->Profile)) + "}\n";
  return line;
}

// Lines and progress, one input at a time whatever thread finished it.
class Reporter {
 public:
  explicit Reporter(std::size_t total) : total_(total), progress_(::isatty(STDERR_FILENO) == 1) {}

  // Called by the workers as inputs finish, so with several jobs the lines come in order of
  // completion, not of the command line. The lock covers the write as well as the counters, which
  // keeps a line whole even if writeAll needs several writes.
  void Done(const std::string& line, bool ok) {
    const std::lock_guard lock(mu_);
    if (!ok) failed_ = true;
    if (!writeAll(STDOUT_FILENO, line)) outputFailed_ = true;
    ++done_;
    if (progress_) {
      // Returns to the start of the terminal line and clears it before each count; the last count
      // is cleared again, so no progress text stays behind.
      const std::string p = "\r\033[Ktamrix-thumb: " + std::to_string(done_) + "/" + std::to_string(total_) +
                            (done_ == total_ ? "\r\033[K" : "");
      writeAll(STDERR_FILENO, p);
    }
  }
  // Reads the flags without the lock, so it must be called after the workers have been joined.
  int Status() const { return failed_ || outputFailed_ ? 1 : 0; }

 private:
  std::mutex mu_;
  std::size_t total_, done_ = 0;
  bool progress_, failed_ = false, outputFailed_ = false;
};

int run(const Settings& s) {
  const std::vector<std::string> outs = distinctOutputs(s);
  Reporter report(s.files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // fetch_add gives each index to exactly one worker. A worker stops at its first index past the
    // end.
    for (std::size_t i; (i = next.fetch_add(1)) < s.files.size();) {
      bool ok = false;
      const std::string line = thumbnailLine(s, s.files[i], outs[i], int(i), ok);
      report.Done(line, ok);
    }
  };
  // No more workers than files. This thread is one of them, so "-j 4" with 12 files starts three
  // threads, and the default of one job starts none.
  const int workers = int(std::min<std::size_t>(std::size_t(s.jobs), s.files.size()));
  std::vector<std::jthread> threads;
  for (int t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  // Destroying a jthread joins it. This must come before Status, and before the locals that work
  // holds by reference go away.
  threads.clear();
  return report.Status();
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseArgs(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return run(std::get<Settings>(parsed));
}
