#include "tamrix/rand/rand.hpp"

#include <array>
#include <mutex>
#include <random>

namespace tamrix::rand {
namespace {

// The process source: seeded unpredictably once, it only hands out the seeds of the threads'
// generators, so its lock is taken once per thread, never per draw.
class ProcessSource {
 public:
  static ProcessSource& get() {
    static ProcessSource s;
    return s;
  }

  // Eight words for a new thread's generator; no two threads get the same ones.
  std::array<std::uint32_t, 8> seedWords() {
    std::array<std::uint32_t, 8> words{};
    std::lock_guard lock(mu_);
    for (auto& w : words) w = std::uint32_t(gen_());
    return words;
  }

 private:
  ProcessSource() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    gen_.seed(seq);
  }

  std::mutex mu_;
  std::mt19937_64 gen_;
};

// This thread's generator, seeded from the process source on its first draw.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 gen = [] {
    const std::array<std::uint32_t, 8> w = ProcessSource::get().seedWords();
    std::seed_seq seq(w.begin(), w.end());
    return std::mt19937_64(seq);
  }();
  return gen;
}

}  // namespace

double Float(double min, double max) {
  // 53 random bits give a uniform u in [0, 1).
  const double u = double(generator()() >> 11) * 0x1.0p-53;
  return min + u * (max - min);
}

std::int64_t Int(std::int64_t n) {
  if (n <= 0) return 0;
  std::uniform_int_distribution<std::int64_t> dist(0, n - 1);
  return dist(generator());
}

}  // namespace tamrix::rand
