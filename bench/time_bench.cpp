// Loose time reading against absl::ParseTime given the exact layout of each text.
//
// absl::ParseTime is the floor here: it is told the layout, while ParseTime has to find the
// form first. Each pair reads the same text in the same zone (Asia/Shanghai).
#include <benchmark/benchmark.h>

#include <string>

#include "absl/time/time.h"
#include "steady.hpp"
#include "tamrix/cast/time.hpp"

namespace {

using tamrix::cast::NewTimeZone;
using tamrix::cast::TimeZone;

absl::TimeZone shanghai() {
  static const absl::TimeZone tz = [] {
    absl::TimeZone z;
    if (!absl::LoadTimeZone("Asia/Shanghai", &z)) z = absl::FixedTimeZone(8 * 3600);
    return z;
  }();
  return tz;
}

struct Form {
  const char* text;
  const char* layout;  // absl layout that reads exactly this text
};

const Form kISO = {"2024-03-05 14:07:09", "%Y-%m-%d %H:%M:%S"};
const Form kRFC3339 = {"2024-03-05T14:07:09.123+08:00", "%Y-%m-%d%ET%H:%M:%E*S%Ez"};
const Form kRFC1123 = {"Tue, 05 Mar 2024 06:07:09 GMT", "%a, %d %b %Y %H:%M:%S GMT"};
const Form kTimestamp = {"1700000000", "%s"};
const Form kChinese = {"2024年3月5日", "%Y年%m月%d日"};
const Form kChineseClock = {"2024年3月5日 14时30分15秒", "%Y年%m月%d日 %H时%M分%S秒"};

void parseTime(benchmark::State& state, const Form* form) {
  const TimeZone z = NewTimeZone(shanghai());
  const std::string text = form->text;
  if (z.ParseTime(text).IsZero()) state.SkipWithError("text not read");
  for (auto _ : state) {
    auto t = z.ParseTime(text);
    benchmark::DoNotOptimize(t);
  }
}

void abslParseTime(benchmark::State& state, const Form* form) {
  const absl::TimeZone tz = shanghai();
  const std::string text = form->text;
  const std::string layout = form->layout;
  absl::Time t;
  std::string err;
  if (!absl::ParseTime(layout, text, tz, &t, &err)) state.SkipWithError(err.c_str());
  for (auto _ : state) {
    bool ok = absl::ParseTime(layout, text, tz, &t, &err);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(t);
  }
}

BENCHMARK_CAPTURE(parseTime, ISO, &kISO);
BENCHMARK_CAPTURE(abslParseTime, ISO, &kISO);
BENCHMARK_CAPTURE(parseTime, RFC3339, &kRFC3339);
BENCHMARK_CAPTURE(abslParseTime, RFC3339, &kRFC3339);
BENCHMARK_CAPTURE(parseTime, RFC1123, &kRFC1123);
BENCHMARK_CAPTURE(abslParseTime, RFC1123, &kRFC1123);
BENCHMARK_CAPTURE(parseTime, Timestamp, &kTimestamp);
BENCHMARK_CAPTURE(abslParseTime, Timestamp, &kTimestamp);
BENCHMARK_CAPTURE(parseTime, Chinese, &kChinese);
BENCHMARK_CAPTURE(abslParseTime, Chinese, &kChinese);
BENCHMARK_CAPTURE(parseTime, ChineseClock, &kChineseClock);
BENCHMARK_CAPTURE(abslParseTime, ChineseClock, &kChineseClock);

// Writing a time in the default layout (the JSON writer's path) against absl::FormatTime.
void formatDefault(benchmark::State& state) {
  const auto t = tamrix::cast::Time::Unix(1700000000, 42000000, shanghai());
  std::string out;
  for (auto _ : state) {
    out.clear();
    t.AppendFormat(out);
    benchmark::DoNotOptimize(out.data());
  }
}

void abslFormatDefault(benchmark::State& state) {
  const absl::Time t = absl::FromUnixMillis(1700000000042);
  const absl::TimeZone tz = shanghai();
  const std::string layout(tamrix::cast::kDefaultTimeLayout);
  for (auto _ : state) {
    std::string s = absl::FormatTime(layout, t, tz);
    benchmark::DoNotOptimize(s.data());
  }
}

BENCHMARK(formatDefault);
BENCHMARK(abslFormatDefault);

}  // namespace

// For the Chinese forms the goal is to stay within 2x of absl::ParseTime (a ratio of 0.5).
TAMRIX_STEADY_BENCH_MAIN({{"parseTime/ISO", "abslParseTime/ISO", 0},
                          {"parseTime/RFC3339", "abslParseTime/RFC3339", 0},
                          {"parseTime/RFC1123", "abslParseTime/RFC1123", 0},
                          {"parseTime/Timestamp", "abslParseTime/Timestamp", 0},
                          {"parseTime/Chinese", "abslParseTime/Chinese", 0.5},
                          {"parseTime/ChineseClock", "abslParseTime/ChineseClock", 0.5},
                          {"formatDefault", "abslFormatDefault", 0}})
