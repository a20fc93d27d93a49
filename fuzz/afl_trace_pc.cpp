// Edge coverage for AFL++ from GCC's -fsanitize-coverage=trace-pc: the compiler calls
// __sanitizer_cov_trace_pc at every basic block, and this records the edge from the previous
// block into AFL++'s shared coverage map, as its own instrumentation would. Used by fuzz/run
// when AFL++'s GCC plugin cannot load into the installed compiler.
#include <cstdint>

// NOLINTNEXTLINE(clang-diagnostic-reserved-identifier,readability-identifier-naming): AFL++'s name for its map
extern "C" unsigned char* __afl_area_ptr;

namespace {
constexpr std::uintptr_t kMapMask = (1u << 16) - 1;  // AFL++'s default map size
thread_local std::uintptr_t previous = 0;
}  // namespace

// NOLINTNEXTLINE(clang-diagnostic-reserved-identifier): the name GCC's instrumentation calls
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t cur = ((pc * 0x9E3779B97F4A7C15ull) >> 40) & kMapMask;
  __afl_area_ptr[(cur ^ previous) & kMapMask]++;
  previous = cur >> 1;
}
