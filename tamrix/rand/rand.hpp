// Random draws from the process-wide pseudo-random source.
//
//   const double angle = tamrix::rand::Float(-0.3, 0.3);
//   const std::int64_t pick = tamrix::rand::Int(6);  // 0 to 5
//
// Nothing here fails.
//
// The source is seeded unpredictably when the process starts, so runs do not repeat each
// other. Every function may be called from several threads at once, without waiting for each
// other: each thread draws from a generator of its own, seeded from the process source on the
// thread's first draw. What a caller can rely on: every draw is uniform over its range and
// independent of the others, in one thread and across threads; no two threads' draws repeat
// each other's sequence. What it cannot: any sequence at all; no seed can be set, the values do
// not repeat between runs, and which values a thread gets depends on when it first drew.
#pragma once

#include <cstdint>

namespace tamrix::rand {

// A uniform value min + u * (max - min) with u uniform in [0, 1).
double Float(double min, double max);

// A uniform integer in [0, n). Returns 0 when n <= 0.
std::int64_t Int(std::int64_t n);

}  // namespace tamrix::rand
