// Low-level pieces of the JSON reader and writer that know nothing about types: the
// unescaping of string contents, the escaping of texts into an output buffer, the output
// buffer itself with its process-wide pool, and the writing of numbers (also usable by other
// text writers of the library: writePlainFloat works on a plain character buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tamrix/strings/copy_bytes.hpp"

namespace tamrix::cast::detail {

using strings::copyBytes;

// Unescapes the raw content of a JSON string (the bytes between its quotation marks, holding
// at least one backslash) into `out`. Besides the JSON escapes it knows \a, \v, \xHH, three
// octal digits up to 377 and \UXXXXXXXX; unescaped bytes that are not valid UTF-8 become
// U+FFFD. Content with an unknown escape, a lone surrogate, an escape cut short or an
// unescaped line feed gives the empty text. `out` is replaced, not appended to.
void unescapeJSONString(std::string_view raw, std::string& out);

// A growable byte buffer for the writer. Space is reserved in advance with `ensure` and then
// written without further checks.
class JSONBuffer {
 public:
  JSONBuffer() = default;
  JSONBuffer(const JSONBuffer&) = delete;
  JSONBuffer& operator=(const JSONBuffer&) = delete;
  ~JSONBuffer() { std::free(data_); }

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return cap_; }
  const char* data() const noexcept { return data_; }
  std::string_view view() const noexcept { return {data_, size_}; }
  void clear() noexcept { size_ = 0; }

  // Makes room for `n` more bytes and returns where they go.
  char* ensure(std::size_t n) {
    if (cap_ - size_ < n) grow(n);
    return data_ + size_;
  }
  // Declares `n` bytes written at the pointer `ensure` gave.
  void commit(std::size_t n) noexcept { size_ += n; }
  void setEnd(char* end) noexcept { size_ = std::size_t(end - data_); }

  void put(char c) {
    if (size_ == cap_) grow(1);
    data_[size_++] = c;
  }
  void append(const char* p, std::size_t n) {
    char* d = ensure(n);
    copyBytes(d, p, n);
    size_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }

 private:
  void grow(std::size_t n);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// The writer's pool of reusable buffers, safe for any number of threads. A buffer taken from
// it is empty; giving it back makes it available to the next pass. Large or surplus buffers
// are dropped instead of kept.
class BufferPool {
 public:
  static std::unique_ptr<JSONBuffer> take();
  static void giveBack(std::unique_ptr<JSONBuffer> buf) noexcept;
};

// Writes `s` as a JSON string: quotation marks around it, tab, line feed, carriage return,
// quotation mark and backslash escaped with a backslash, other bytes below 0x20 as \u00XX,
// everything else (bytes from 0x80 up included) unchanged. Unescaped runs are copied whole.
void writeJSONString(JSONBuffer& buf, std::string_view s);

// Appends the decimal digits of `v` (with "-" when negative).
void writeInt(JSONBuffer& buf, std::int64_t v);
void writeUint(JSONBuffer& buf, std::uint64_t v);

// Reads a plain decimal ("-12.5", "3", "0.000125": optional minus, digits, optional fraction
// with at least one digit, no exponent) of at most 19 significant digits whose integer value
// is at most 2^53 and whose fraction has at most 22 digits. Such a value is the quotient of
// two exactly representable doubles, so one division gives the correctly rounded result,
// the same double std::from_chars gives. False (and `out` untouched) for anything else.
inline bool readPlainDecimal(std::string_view t, double& out) noexcept {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  const bool neg = !t.empty() && t[0] == '-';
  if (neg) ++i;
  std::uint64_t m = 0;
  std::size_t digits = 0, frac = 0;
  const std::size_t intStart = i;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) m = m * 10 + std::uint64_t(t[i] - '0');
  if (i == intStart || digits > 19) return false;
  if (i < t.size()) {
    if (t[i] != '.') return false;
    ++i;
    const std::size_t fracStart = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) m = m * 10 + std::uint64_t(t[i] - '0');
    frac = i - fracStart;
    if (frac == 0 || i != t.size() || digits > 19 || frac > 22) return false;
  }
  if (m > (std::uint64_t(1) << 53)) return false;
  const double v = double(m) / kPow10[frac];
  out = neg ? -v : v;
  return true;
}

// Room writePlainFloat needs at most: the plain form of the smallest subnormal double with
// its sign (327 bytes), rounded up.
inline constexpr std::size_t kMaxPlainFloatText = 330;

// Writes at `out` (kMaxPlainFloatText bytes of room) the shortest decimal that reads back as
// `v` (at 32-bit precision for a float: 0.1f gives 0.1), in plain notation without exponent:
// 1e21 gives a 1 and twenty-one zeros, 1e-7 gives 0.0000001, -0.0 gives -0. NaN and the
// infinities are written as NaN, +Inf and -Inf. Returns the end of what was written.
char* writePlainFloat(char* out, double v);
char* writePlainFloat(char* out, float v);

// Appends writePlainFloat(v) for the double `v` (a 32-bit float is widened by the caller:
// the JSON writer shows 0.1f as 0.10000000149011612).
void writeDouble(JSONBuffer& buf, double v);

}  // namespace tamrix::cast::detail
