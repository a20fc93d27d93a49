// Fuzz harness helper: how far one input made the process's resident size grow, so that a
// harness can fail an input that takes far more memory than the pixels it may decode need.
// Linux only: writing 5 to /proc/self/clear_refs resets the peak that /proc/self/status
// reports as VmHWM. Where either cannot be read (or under AddressSanitizer, whose shadow memory
// counts too), the growth reads as 0.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tamrix::fuzz {

// A field of /proc/self/status in KiB ("VmHWM:", "VmRSS:"); 0 when it cannot be read.
inline long statusKiB(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, std::strlen(field)) == 0) kib = std::atol(line + std::strlen(field));
  std::fclose(f);
  return kib;
}

// Measures the peak growth of the resident size from its construction on.
class PeakMemory {
 public:
  PeakMemory() {
#if !defined(__SANITIZE_ADDRESS__)
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      reset_ = std::fputs("5", f) >= 0;
      reset_ = std::fclose(f) == 0 && reset_;
    }
#endif
    start_ = reset_ ? statusKiB("VmRSS:") : 0;
  }
  long grownKiB() const { return reset_ ? statusKiB("VmHWM:") - start_ : 0; }

 private:
  bool reset_ = false;
  long start_ = 0;
};

}  // namespace tamrix::fuzz
