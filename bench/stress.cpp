// Many caller threads in one process, as a server embeds the libraries: each mix runs on N
// caller threads at once for a while, and every result is compared with the one a single
// thread gave before the runs. Reported per mix and caller count: operations a second,
// operations per CPU second (the whole process's CPU time: callers and pool workers), the
// cores busy (CPU time over wall time) and the results that differed.
//
//   stress                                   the table: every mix at 1, 2, 4, 8 and 14 callers
//   stress --mixes text,rand --threads 1,8 --seconds 2 --rounds 3
//   stress --zones                           mixed-zone documents and memory of zone switches
//   stress --overlay                         overlay replacement beside readers
//   stress --soak 60 --threads 8 --small     every mix on every thread for a minute (TSan)
//
// Rounds interleave the caller counts (1, 2, 4, ... then again), and each point reports its
// best round. Exit status 1 when any result differed.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/time.hpp"
#include "tamrix/file/file.hpp"
#include "tamrix/file/memory.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/captcha.hpp"
#include "tamrix/media/context.hpp"
#include "tamrix/media/pipeline.hpp"
#include "tamrix/media/text.hpp"
#include "tamrix/media/threads.hpp"
#include "tamrix/rand/rand.hpp"

namespace stress {

namespace media = tamrix::media;
namespace cast = tamrix::cast;
namespace file = tamrix::file;

struct Stamped {
  cast::Time Created;
  cast::Time Updated;
};
TAMRIX_CAST_STRUCT(Stamped, TAMRIX_FIELD(Created), TAMRIX_FIELD(Updated))

double processCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

long rssKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A photo-like test picture: smooth gradients, a few rings and a little deterministic noise.
media::Image picture(int w, int h) {
  media::Image img(w, h, media::AlphaMode::Straight);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = img.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      const int dx = x - w / 3, dy = y - h / 2;
      const int ring = ((dx * dx + dy * dy) >> 9) & 63;
      p[0] = std::uint8_t(std::clamp(x * 255 / w + noise, 0, 255));
      p[1] = std::uint8_t(std::clamp(y * 255 / h + ring - 32 + noise, 0, 255));
      p[2] = std::uint8_t(std::clamp(255 - (x + y) * 255 / (w + h) + noise, 0, 255));
      p[3] = 255;
    }
  }
  return img;
}

std::vector<std::uint8_t> encoded(int w, int h, media::ImageFormat format) {
  auto bytes = media::Encode(media::Wrap(picture(w, h)), format, 90);
  if (!bytes) throw std::runtime_error("cannot encode the test picture");
  return std::move(*bytes);
}

// One operation of a mix on a caller thread: true when its result is the reference one.
using Op = std::function<bool()>;

struct Mix {
  std::string name;
  // Makes a caller's operation (called on the caller's thread, before the clock starts).
  std::function<Op(int caller)> make;
  double opsPerCall = 1;  // operations one call counts for
};

std::string scratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = fmt::format("{}/tamrix-stress-{}", tmp && *tmp ? tmp : "/tmp", getpid());
  file::EnsureParentDir(dir + "/x");
  return dir;
}

// A file mix: `src` (in the overlay) through `run` into a file of each caller, its bytes
// compared with a first run's.
Mix fileMix(const std::string& name, std::vector<std::uint8_t> src, const std::string& ext,
            const std::function<media::AdjustResult(const std::string&, const std::string&)>& run) {
  const std::string dir = scratchDir();
  const std::string in = dir + "/" + name + "-in";
  file::AddMemFile(in, std::move(src));
  const std::string refOut = dir + "/" + name + "-ref" + ext;
  if (run(in, refOut).outcome != media::AdjustOutcome::kSaved) throw std::runtime_error(name + ": not streamed");
  auto ref = std::make_shared<const std::vector<std::uint8_t>>(*file::ReadBytes(refOut));
  return Mix{name, [=](int caller) -> Op {
               const std::string out = fmt::format("{}/{}-{}{}", dir, name, caller, ext);
               return [=] {
                 if (run(in, out).outcome != media::AdjustOutcome::kSaved) return false;
                 auto got = file::ReadBytes(out);
                 return got && *got == *ref;
               };
             }};
}

constexpr std::string_view kLine = "Sphinx of black quartz, judge my vow";

// The pixels of kLine drawn on `c` (already holding its font).
std::vector<std::uint8_t> drawLine(media::Canvas& c) {
  c.dc.setColor(media::Color{255, 255, 255, 255});
  c.dc.clear();
  c.dc.setColor(media::Color{20, 90, 160, 255});
  c.dc.drawString(kLine, 4, 30);
  const auto px = c.dc.pixels();
  return std::vector<std::uint8_t>(px.data(), px.data() + std::size_t(px.stride()) * std::size_t(c.Height()));
}

std::vector<Mix> textMixes() {
  media::LoadFonts();
  media::Canvas probe = media::New(480, 40);
  if (!media::SetFont(probe, 20)) return {};
  auto ref = std::make_shared<const std::vector<std::uint8_t>>(drawLine(probe));
  Mix setFontLine{"setfont+text", [ref](int) -> Op {
                    return [ref] {
                      media::Canvas c = media::New(480, 40);
                      if (!media::SetFont(c, 20)) return false;
                      return drawLine(c) == *ref;
                    };
                  }};
  Mix line{"text", [ref](int) -> Op {
             auto c = std::make_shared<media::Canvas>(media::New(480, 40));
             (void)media::SetFont(*c, 20);
             return [ref, c] { return drawLine(*c) == *ref; };
           }};
  // Text under a rotation, as the captcha draws it: masks filtered through the transform.
  media::Canvas tiltedProbe = media::New(150, 50);
  if (!media::SetFont(tiltedProbe, 35)) return {setFontLine, line};
  auto tilted = [](media::Canvas& c) {
    c.dc.identity();
    c.dc.setColor(media::Color{255, 255, 255, 255});
    c.dc.clear();
    c.dc.setColor(media::Color{20, 90, 160, 200});
    c.dc.rotateAbout(0.3, 75, 25);
    c.dc.drawString(U"Wg\u00C5j@Q", 10, 38);
    const auto px = c.dc.pixels();
    return std::vector<std::uint8_t>(px.data(), px.data() + std::size_t(px.stride()) * std::size_t(c.Height()));
  };
  auto tiltedRef = std::make_shared<const std::vector<std::uint8_t>>(tilted(tiltedProbe));
  Mix tiltedLine{"tilted text", [tiltedRef, tilted](int) -> Op {
                   auto c = std::make_shared<media::Canvas>(media::New(150, 50));
                   (void)media::SetFont(*c, 35);
                   return [tiltedRef, tilted, c] { return tilted(*c) == *tiltedRef; };
                 }};
  return {setFontLine, line, tiltedLine};
}

Mix captchaMix() {
  return Mix{"captcha", [](int) -> Op {
               return [] {
                 media::CaptchaOption opt;
                 const media::Canvas c = media::GenerateCaptcha(&opt);
                 return c.Width() == 150 && c.Height() == 50 && opt.Text.size() == 4;
               };
             }};
}

constexpr int kRandBatch = 100000;

Mix randMix() {
  return Mix{"rand::Float",
             [](int) -> Op {
               return [] {
                 bool ok = true;
                 double sum = 0;
                 for (int i = 0; i < kRandBatch; ++i) {
                   const double v = tamrix::rand::Float(0, 1);
                   ok &= v >= 0 && v < 1;
                   sum += v;
                 }
                 return ok && sum > kRandBatch * 0.45 && sum < kRandBatch * 0.55;
               };
             },
             double(kRandBatch)};
}

// The mixes named in `only` (every one when it is empty); small pictures for quick runs.
std::vector<Mix> allMixes(bool small, const std::vector<std::string>& only) {
  auto want = [&](std::string_view name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  std::vector<Mix> mixes;
  const int jw = small ? 800 : 4000, jh = small ? 600 : 3000;  // 12 MP
  const int pw = small ? 400 : 1600, ph = small ? 320 : 1250;  // 2 MP
  if (want("jpeg-resize")) {
    mixes.push_back(fileMix("jpeg-resize", encoded(jw, jh, media::ImageFormat::kJpeg), ".jpg",
                            [](const std::string& in, const std::string& out) {
                              return media::AdjustFile(in, out, 320, 180, {});
                            }));
  }
  if (want("png-blur")) {
    mixes.push_back(fileMix("png-blur", encoded(pw, ph, media::ImageFormat::kPng), ".png",
                            [](const std::string& in, const std::string& out) {
                              return media::BlurFile(in, out, 1.5, {});
                            }));
  }
  for (Mix& m : textMixes()) {
    if (want(m.name)) mixes.push_back(std::move(m));
  }
  if (want("captcha")) mixes.push_back(captchaMix());
  if (want("rand::Float")) mixes.push_back(randMix());
  return mixes;
}

struct Point {
  double ops = 0, wall = 0, cpu = 0;
  long mismatches = 0;
};

// `mix` on `callers` threads for `seconds`.
Point runPoint(const Mix& mix, int callers, double seconds) {
  std::vector<Op> ops;
  ops.reserve(std::size_t(callers));
  for (int c = 0; c < callers; ++c) ops.push_back(mix.make(c));
  std::atomic<long> done{0}, bad{0};
  double start = 0, cpu0 = 0;
  std::barrier sync(callers + 1);
  std::vector<std::thread> threads;
  threads.reserve(std::size_t(callers));
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      sync.arrive_and_wait();
      long n = 0, b = 0;
      while (now() - start < seconds) {
        b += !ops[std::size_t(c)]();
        ++n;
      }
      done += n;
      bad += b;
    });
  }
  cpu0 = processCpu();
  start = now();
  sync.arrive_and_wait();
  for (auto& t : threads) t.join();
  Point p;
  p.wall = now() - start;
  p.cpu = processCpu() - cpu0;
  p.ops = double(done.load()) * mix.opsPerCall;
  p.mismatches = bad.load();
  return p;
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= s.size();) {
    const std::size_t comma = std::min(s.find(',', at), s.size());
    if (comma > at) out.emplace_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

struct Options {
  std::vector<int> threads{1, 2, 4, 8, 14};
  std::vector<std::string> mixes;  // empty: all
  double seconds = 1.5;
  int rounds = 2;
  double soak = 0;
  bool small = false, zones = false, overlay = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> std::string_view { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--threads") {
      o.threads.clear();
      for (const auto& t : split(value())) o.threads.push_back(std::max(1, std::atoi(t.c_str())));
    } else if (a == "--mixes") {
      o.mixes = split(value());
    } else if (a == "--seconds") {
      o.seconds = std::atof(std::string(value()).c_str());
    } else if (a == "--rounds") {
      o.rounds = std::max(1, std::atoi(std::string(value()).c_str()));
    } else if (a == "--soak") {
      o.soak = std::atof(std::string(value()).c_str());
    } else {
      o.small |= a == "--small";
      o.zones |= a == "--zones";
      o.overlay |= a == "--overlay";
    }
  }
  return o;
}

// The table of every chosen mix; returns the mismatches.
long table(const Options& o) {
  long bad = 0;
  fmt::print("{} cores allowed; pool of {} threads\n\n", allowedCores(), media::Threads());
  fmt::print(
      "| mix | callers | ops/s | ops per CPU-second | cores busy | ops/s vs 1 | ops/CPU-s vs 1 | mismatches |\n");
  fmt::print("|---|---|---|---|---|---|---|---|\n");
  for (const Mix& mix : allMixes(o.small, o.mixes)) {
    std::vector<Point> best(o.threads.size());
    for (int r = 0; r < o.rounds; ++r) {
      for (std::size_t i = 0; i < o.threads.size(); ++i) {
        const Point p = runPoint(mix, o.threads[i], o.seconds);
        bad += p.mismatches;
        best[i].mismatches += p.mismatches;
        if (p.ops / p.wall > best[i].ops / std::max(best[i].wall, 1e-9)) {
          const long m = best[i].mismatches;
          best[i] = p;
          best[i].mismatches = m;
        }
      }
    }
    const double rate1 = best[0].ops / best[0].wall, cpuRate1 = best[0].ops / best[0].cpu;
    for (std::size_t i = 0; i < o.threads.size(); ++i) {
      const Point& p = best[i];
      fmt::print("| {} | {} | {:.1f} | {:.1f} | {:.2f} | {:.2f} | {:.2f} | {} |\n", mix.name, o.threads[i],
                 p.ops / p.wall, p.ops / p.cpu, p.cpu / p.wall, p.ops / p.wall / rate1, p.ops / p.cpu / cpuRate1,
                 p.mismatches);
    }
  }
  return bad;
}

// Documents of two time fields written while another thread replaces the library-wide zone
// every millisecond; then the memory of a million replacements.
long zones(const Options& o) {
  const cast::TimeZone utc{absl::UTCTimeZone()}, east{absl::FixedTimeZone(8 * 3600)};
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (bool e = false; !stop; e = !e) {
      cast::SetDefaultTimeZone(e ? east : utc);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int callers = o.threads.back();
  std::atomic<long> docs{0}, mixed{0};
  std::vector<std::thread> writers;
  writers.reserve(std::size_t(callers));
  const Stamped s{cast::Time::Unix(1709647629), cast::Time::Unix(1709647629)};
  for (int c = 0; c < callers; ++c) {
    writers.emplace_back([&] {
      const double end = now() + std::max(1.0, o.seconds);
      while (now() < end) {
        const std::string json = cast::ToJSON(s).value_or("");
        const bool a = json.find("14:07:09") != std::string::npos, b = json.find("22:07:09") != std::string::npos;
        mixed += a && b;
        ++docs;
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  switcher.join();
  const long before = rssKiB();
  for (int i = 0; i < 1000000; ++i) cast::SetDefaultTimeZone(i % 2 ? east : utc);
  const long after = rssKiB();
  fmt::print(
      "zones: {} mixed-zone documents of {} ({} writers, the zone switched every ms); RSS {} KiB -> {} KiB "
      "over 1,000,000 zone switches ({:+} KiB)\n",
      mixed.load(), docs.load(), callers, before, after, after - before);
  return mixed.load();
}

// The time of replacing one overlay entry in a directory of n entries, beside readers.
long overlay(const Options& o) {
  for (int n : {1000, 50000}) {
    const std::string dir = fmt::format("/stress-overlay-{}", n);
    for (int i = 0; i < n; ++i) file::AddMemFile(fmt::format("{}/{}", dir, i), file::Bytes{1, 2, 3});
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    readers.reserve(std::size_t(o.threads.back()));
    for (int r = 0; r < o.threads.back(); ++r) {
      readers.emplace_back([&, r] {
        for (long k = r; !stop; ++k) reads += file::Exists(fmt::format("{}/{}", dir, k % n));
      });
    }
    constexpr int kReplacements = 20000;
    const double t0 = now();
    for (int i = 0; i < kReplacements; ++i) file::AddMemFile(fmt::format("{}/{}", dir, (i * 7919) % n), file::Bytes{4});
    const double each = (now() - t0) / kReplacements;
    stop = true;
    for (auto& t : readers) t.join();
    for (int i = 0; i < n; ++i) (void)file::RemoveMemFile(fmt::format("{}/{}", dir, i));
    fmt::print("overlay: {} entries in one directory: {:.2f} us a replacement beside {} readers ({} reads)\n", n,
               each * 1e6, o.threads.back(), reads.load());
  }
  return 0;
}

// Every mix on every caller thread in turn, until `o.soak` seconds have passed, with a zone
// switcher and an overlay writer beside them.
long soak(const Options& o) {
  const std::vector<Mix> mixes = allMixes(o.small, o.mixes);
  const int callers = o.threads.back();
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0}, done{0};
  std::vector<std::thread> threads;
  threads.reserve(std::size_t(callers));
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      std::vector<Op> ops;
      ops.reserve(mixes.size());
      for (const Mix& m : mixes) ops.push_back(m.make(c));
      for (std::size_t k = std::size_t(c); !stop; ++k) {
        bad += !ops[k % ops.size()]();
        ++done;
      }
    });
  }
  const cast::TimeZone utc{absl::UTCTimeZone()}, east{absl::FixedTimeZone(8 * 3600)};
  const Stamped s{cast::Time::Unix(1709647629), cast::Time::Unix(1709647629)};
  const double end = now() + o.soak;
  for (int i = 0; now() < end; ++i) {
    cast::SetDefaultTimeZone(i % 2 ? east : utc);
    file::AddMemFile(fmt::format("/stress-soak/{}", i % 64), file::Bytes{std::uint8_t(i)});
    const std::string json = cast::ToJSON(s).value_or("");
    bad += (json.find("14:07:09") != std::string::npos) == (json.find("22:07:09") != std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  for (auto& t : threads) t.join();
  fmt::print("soak: {} operations on {} callers in {:.0f} s, {} wrong\n", done.load(), callers, o.soak, bad.load());
  return bad.load();
}

}  // namespace stress

int main(int argc, char** argv) {
  const stress::Options o = stress::parse(argc, argv);
  long bad = 0;
  if (o.soak > 0) bad = stress::soak(o);
  else if (o.zones) bad = stress::zones(o);
  else if (o.overlay) bad = stress::overlay(o);
  else bad = stress::table(o);
  return bad == 0 ? 0 : 1;
}
