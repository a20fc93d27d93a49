// tamrix-dedupe [-r RADIUS] [-j N] FILE...|-
//
// Fingerprints the images named on the command line (or, for "-", one name a line on standard
// input), finds every pair whose fingerprints differ in at most RADIUS bits, and prints one JSON
// line per group of images connected that way:
//   {"files":["a.jpg","b.jpg"],"fingerprints":["…","…"],"distance":3}
// (distance: the largest distance of the pairs that join the group). An image that cannot be
// read gets {"file":"…","error":"…","code":"…"} as soon as it fails. Every line is written
// whole with one write and flushed. Exit status 0 when every image was read, 1 when one was not,
// 2 for a wrong command line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/index/fingerprint_index.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/hash.hpp"
#include "tamrix/strings/json_quote.hpp"

namespace {

namespace media = tamrix::media;
namespace index = tamrix::index;

// On photos with rescaled, re-encoded, brightened and cropped copies (bench/dedupe.sh), 3 is the
// widest radius at which no group mixes different pictures.
constexpr int kDefaultRadius = 3;

constexpr char kUsage[] =
    "usage: tamrix-dedupe [-r RADIUS] [-j N] FILE...|-\n"
    "Groups the images that look alike: one JSON line per group of two or more,\n"
    "  {\"files\":[...],\"fingerprints\":[...],\"distance\":D}\n"
    "and one line {\"file\":...,\"error\":...,\"code\":...} per image that cannot be read.\n"
    "\n"
    "  -r, --radius RADIUS  fingerprints differing in at most RADIUS of their 64 bits\n"
    "                       are alike (0-64, default 3)\n"
    "  -j, --jobs N         read N images at a time (default: one per processor)\n"
    "  -                    read the file names from standard input, one a line\n"
    "  -h, --help           show this help\n"
    "\n"
    "Exit status: 0 every image read, 1 some image not read, 2 wrong command line.\n";

struct Options {
  int radius = kDefaultRadius;
  unsigned jobs = 0;
  bool fromStdin = false;
  std::vector<std::string> files;
};

std::string jsonString(std::string_view s) {
  constexpr tamrix::strings::JsonQuoteRules kRules{.shortControls = true, .escapeDelete = true, .replaceInvalid = true};
  std::string out;
  tamrix::strings::appendJsonQuoted<kRules>(out, s);
  return out;
}

// Writes `line` to standard output with as few writes as the system allows (one, for a pipe
// line under PIPE_BUF), so that lines of parallel runs never interleave.
bool writeLine(const std::string& line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<unsigned> parseNumber(std::string_view s, unsigned max) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// The options, or nullopt after printing why the command line is wrong (or the help: exit 0).
std::optional<Options> parseArgs(int argc, char** argv, int& status) {
  Options o;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool valued = arg == "-r" || arg == "--radius" || arg == "-j" || arg == "--jobs";
    if (!optionsDone && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      status = 0;
      return std::nullopt;
    } else if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && valued) {
      const bool radius = arg == "-r" || arg == "--radius";
      const auto v = i + 1 < argc ? parseNumber(argv[++i], radius ? 64 : 4096) : std::nullopt;
      if (!v) {
        std::fprintf(stderr, "tamrix-dedupe: %.*s needs a number from 0 to %d\n%s", static_cast<int>(arg.size()),
                     arg.data(), radius ? 64 : 4096, kUsage);
        status = 2;
        return std::nullopt;
      }
      if (radius) {
        o.radius = static_cast<int>(*v);
      } else {
        o.jobs = *v;
      }
    } else if (!optionsDone && arg == "-") {
      o.fromStdin = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tamrix-dedupe: unknown option %s\n%s", argv[i], kUsage);
      status = 2;
      return std::nullopt;
    } else {
      o.files.emplace_back(arg);
    }
  }
  if (o.fromStdin) {
    for (std::string name; std::getline(std::cin, name);) {
      if (!name.empty()) o.files.push_back(std::move(name));
    }
  }
  if (o.files.empty() && !o.fromStdin) {
    std::fputs(kUsage, stderr);
    status = 2;
    return std::nullopt;
  }
  return o;
}

// The fingerprint of every file (nullopt where it could not be read, after printing its line).
std::vector<std::optional<std::uint64_t>> fingerprintAll(const Options& o, bool& allRead) {
  std::vector<std::optional<std::uint64_t>> fps(o.files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::mutex out;
  auto work = [&] {
    for (std::size_t i = next++; i < o.files.size(); i = next++) {
      auto canvas = media::Load(o.files[i]);
      if (canvas) {
        fps[i] = media::PHash(canvas->dc);
        continue;
      }
      ok = false;
      const std::string line = "{\"file\":" + jsonString(o.files[i]) +
                               ",\"error\":" + jsonString(canvas.error().message()) +
                               ",\"code\":" + jsonString(tamrix::ErrorCodeName(canvas.error().code())) + "}\n";
      const std::lock_guard lock(out);
      writeLine(line);
    }
  };
  unsigned threads = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, o.files.size())));
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  allRead = ok;
  return fps;
}

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// Prints one line per group of alike images, groups in the order of their first file.
bool printGroups(const Options& o, const std::vector<std::optional<std::uint64_t>>& fps) {
  std::vector<std::uint64_t> values;
  std::vector<std::size_t> file;  // index id -> position in o.files
  for (std::size_t i = 0; i < fps.size(); ++i) {
    if (!fps[i]) continue;
    values.push_back(*fps[i]);
    file.push_back(i);
  }
  auto built = index::FingerprintIndex::Build(values);
  if (!built) return false;
  const auto pairs = built->SelfJoin(o.radius, o.jobs);
  const auto groups = index::Clusters(values.size(), pairs);
  std::vector<std::uint32_t> widest(groups.size(), 0);
  std::vector<std::uint32_t> groupOf(values.size(), 0);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::uint32_t id : groups[g]) groupOf[id] = static_cast<std::uint32_t>(g);
  }
  for (const auto& p : pairs) widest[groupOf[p.first]] = std::max(widest[groupOf[p.first]], p.distance);
  bool ok = true;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::string line = "{\"files\":[", prints;
    for (std::uint32_t id : groups[g]) {
      if (!prints.empty()) {
        line += ',';
        prints += ',';
      }
      line += jsonString(o.files[file[id]]);
      prints.append(1, '"').append(hex(values[id])).append(1, '"');
    }
    line.append("],\"fingerprints\":[").append(prints).append("],\"distance\":");
    line.append(std::to_string(widest[g])).append("}\n");
    ok = writeLine(line) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto options = parseArgs(argc, argv, status);
  if (!options) return status;
  bool allRead = true;
  const auto fps = fingerprintAll(*options, allRead);
  if (!printGroups(*options, fps)) return 1;
  return allRead ? 0 : 1;
}
