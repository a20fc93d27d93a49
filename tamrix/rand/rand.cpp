/*
 * Both draws advance one mutex-guarded Mersenne Twister, built and seeded on first use, so threads
 * share a single sequence.
 */
#include "tamrix/rand/rand.hpp"

#include <mutex>
#include <random>

namespace tamrix::rand {
namespace {

struct Source {
  std::mutex mu;
  std::mt19937_64 gen;
  Source() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    gen.seed(seq);
  }
};

Source& source() {
  static Source s;
  return s;
}

}  // namespace

double Float(double min, double max) {
  Source& s = source();
  std::uint64_t bits;
  {
    std::lock_guard lock(s.mu);
    bits = s.gen();
  }
  // 53 random bits give a uniform u in [0, 1).
  double u = double(bits >> 11) * 0x1.0p-53;
  // Reversed bounds work too: Float(3, -3) with u = 0.5 gives 3 + 0.5 * -6 = 0.
  return min + u * (max - min);
}

std::int64_t Int(std::int64_t n) {
  if (n <= 0) return 0;
  Source& s = source();
  std::uniform_int_distribution<std::int64_t> dist(0, n - 1);
  std::lock_guard lock(s.mu);
  return dist(s.gen);
}

}  // namespace tamrix::rand
