#include "tamrix/cast/detail/json_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "tamrix/strings/json_quote.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::cast::detail {

namespace {

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `n` hexadecimal digits at raw[i..]; -1 when they are not all there.
long readHex(std::string_view raw, std::size_t i, int n) {
  if (raw.size() - i < std::size_t(n)) return -1;
  long v = 0;
  for (int k = 0; k < n; ++k) {
    int h = hexValue(static_cast<unsigned char>(raw[i + k]));
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The first position from `j` on whose byte is a backslash, a line feed or from 0x80 up (or
// the end); eight bytes at a time.
std::size_t plainRunEnd(std::string_view raw, std::size_t j) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::size_t n = raw.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; n - j >= 8; j += 8) {
      std::uint64_t w;
      std::memcpy(&w, raw.data() + j, 8);
      const std::uint64_t b = w ^ (ones * '\\');
      const std::uint64_t f = w ^ (ones * '\n');
      const std::uint64_t hit = ((b - ones) & ~b) | ((f - ones) & ~f) | w;
      if ((hit & highs) != 0) return j + std::size_t(std::countr_zero(hit & highs) >> 3);
    }
  }
  for (; j < n; ++j) {
    const auto d = static_cast<unsigned char>(raw[j]);
    if (d == '\\' || d == '\n' || d >= 0x80) break;
  }
  return j;
}

}  // namespace

void unescapeJSONString(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  const std::size_t n = raw.size();
  std::size_t i = 0;
  auto fail = [&] { out.clear(); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '\n') return fail();
    if (c != '\\') {
      if (c < 0x80) {
        // Copy the run of plain ASCII bytes in one piece.
        const std::size_t j = plainRunEnd(raw, i + 1);
        out.append(raw.data() + i, j - i);
        i = j;
        continue;
      }
      std::size_t len = strings::validUtf8Length(raw, i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        i += 1;
      } else {
        out.append(raw.data() + i, len);
        i += len;
      }
      continue;
    }
    if (i + 1 >= n) return fail();
    unsigned char e = static_cast<unsigned char>(raw[i + 1]);
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'a': out += '\a'; break;
      case 'v': out += '\v'; break;
      case 'x': {
        long v = readHex(raw, i, 2);
        if (v < 0) return fail();
        out += char(v);
        i += 2;
        break;
      }
      case 'u': {
        long v = readHex(raw, i, 4);
        if (v < 0) return fail();
        i += 4;
        if (v >= 0xDC00 && v <= 0xDFFF) return fail();
        if (v >= 0xD800 && v <= 0xDBFF) {
          if (n - i < 6 || raw[i] != '\\' || raw[i + 1] != 'u') return fail();
          long lo = readHex(raw, i + 2, 4);
          if (lo < 0xDC00 || lo > 0xDFFF) return fail();
          i += 6;
          v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
        }
        strings::appendUtf8(out, char32_t(v));
        break;
      }
      case 'U': {
        long v = readHex(raw, i, 8);
        if (v < 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail();
        i += 8;
        strings::appendUtf8(out, char32_t(v));
        break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        if (n - i < 2) return fail();
        unsigned char d1 = static_cast<unsigned char>(raw[i]);
        unsigned char d2 = static_cast<unsigned char>(raw[i + 1]);
        if (d1 < '0' || d1 > '7' || d2 < '0' || d2 > '7') return fail();
        int v = (e - '0') * 64 + (d1 - '0') * 8 + (d2 - '0');
        if (v > 255) return fail();
        out += char(v);
        i += 2;
        break;
      }
      default: return fail();
    }
  }
}

// ---------------------------------------------------------------------------------------
// Output buffer and pool

void JSONBuffer::grow(std::size_t n) {
  std::size_t want = size_ + n;
  std::size_t cap = cap_ < 256 ? 256 : cap_ * 2;
  while (cap < want) cap *= 2;
  char* p = static_cast<char*>(std::realloc(data_, cap));
  if (p == nullptr) throw std::bad_alloc();
  data_ = p;
  cap_ = cap;
}

namespace {

// Buffers that grew beyond this are not kept for reuse.
constexpr std::size_t kMaxPooledCapacity = std::size_t(1) << 20;
constexpr std::size_t kMaxPooledBuffers = 64;

struct SharedPool {
  std::mutex mu;
  std::vector<std::unique_ptr<JSONBuffer>> free;
};

SharedPool& sharedPool() {
  static SharedPool* pool = new SharedPool();  // lives for the process
  return *pool;
}

// One buffer per thread is kept aside without locking; the shared list takes the rest.
thread_local std::unique_ptr<JSONBuffer> localBuffer;

}  // namespace

std::unique_ptr<JSONBuffer> BufferPool::take() {
  std::unique_ptr<JSONBuffer> buf = std::move(localBuffer);
  if (!buf) {
    SharedPool& pool = sharedPool();
    std::lock_guard lock(pool.mu);
    if (!pool.free.empty()) {
      buf = std::move(pool.free.back());
      pool.free.pop_back();
    }
  }
  if (!buf) buf = std::make_unique<JSONBuffer>();
  buf->clear();
  return buf;
}

void BufferPool::giveBack(std::unique_ptr<JSONBuffer> buf) noexcept {
  if (!buf || buf->capacity() > kMaxPooledCapacity) return;
  if (!localBuffer) {
    localBuffer = std::move(buf);
    return;
  }
  SharedPool& pool = sharedPool();
  std::lock_guard lock(pool.mu);
  if (pool.free.size() < kMaxPooledBuffers) {
    try {
      pool.free.push_back(std::move(buf));
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------------------
// Strings

void writeJSONString(JSONBuffer& buf, std::string_view s) {
  // The worst case is reserved once, so that the quoting loop does no checks.
  constexpr strings::JsonQuoteRules kRules{};
  buf.setEnd(strings::writeJsonQuoted<kRules>(buf.ensure(strings::jsonQuotedMaxSize(s.size())), s));
}

// ---------------------------------------------------------------------------------------
// Numbers

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v ending at `end`; returns the first digit.
char* digitsBackward(char* end, std::uint64_t v) {
  while (v >= 100) {
    const std::size_t r = std::size_t(v % 100);
    v /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * r, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = char('0' + v);
  }
  return end;
}

}  // namespace

void writeUint(JSONBuffer& buf, std::uint64_t v) {
  char tmp[20];
  char* first = digitsBackward(tmp + 20, v);
  buf.append(first, std::size_t(tmp + 20 - first));
}

void writeInt(JSONBuffer& buf, std::int64_t v) {
  char tmp[21];
  std::uint64_t mag = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
  char* first = digitsBackward(tmp + 21, mag);
  if (v < 0) *--first = '-';
  buf.append(first, std::size_t(tmp + 21 - first));
}

namespace {

constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// Writes "-" when `neg`, then the number 0.d1d2...dn x 10^point (`digits`, n of them) in plain
// notation: zeros added before or after the digits as needed. Returns the end.
char* layOutPlain(char* d, bool neg, const char* digits, int nd, int point) {
  if (neg) *d++ = '-';
  if (point <= 0) {
    *d++ = '0';
    *d++ = '.';
    for (int k = 0; k < -point; ++k) *d++ = '0';
    std::memcpy(d, digits, std::size_t(nd));
    return d + nd;
  }
  if (point >= nd) {
    std::memcpy(d, digits, std::size_t(nd));
    d += nd;
    for (int k = nd; k < point; ++k) *d++ = '0';
    return d;
  }
  std::memcpy(d, digits, std::size_t(point));
  d += point;
  *d++ = '.';
  std::memcpy(d, digits + point, std::size_t(nd - point));
  return d + nd - point;
}

// Values with a few decimals (prices, coordinates, scores) written without the general
// algorithm: the first k for which the integer r nearest v x 10^k gives back v when divided
// by 10^k (an exact, correctly rounded division) yields the shortest form "r / 10^k". r is
// kept below 2^50, where no other k-decimal number rounds to v, so that the digits are the
// ones the general algorithm would give. nullptr when v is not such a value.
char* writeShortDecimal(char* d, double v) {
  double a = std::fabs(v);
  for (int k = 1; k <= 8; ++k) {
    double m = a * kPow10[k];
    if (m >= 1125899906842624.0) return nullptr;  // 2^50
    double r = std::nearbyint(m);
    if (r / kPow10[k] != a) continue;
    char tmp[24];
    char* end = tmp + sizeof tmp;
    char* first = digitsBackward(end, std::uint64_t(r));
    int nd = int(end - first);
    return layOutPlain(d, v < 0, first, nd, nd - k);
  }
  return nullptr;
}

// The general case: the shortest round-trip digits (of a float at float precision) come in
// scientific form from the standard library and are then laid out in plain notation.
template <class F>
char* writeShortestDigits(char* d, F v) {
  char sci[48];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  bool neg = *p == '-';
  if (neg) ++p;
  char digits[24];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[nd++] = *p;
  }
  int exp = 0;
  if (p < end) {
    ++p;  // 'e'
    bool eneg = *p == '-';
    ++p;
    for (; p < end; ++p) exp = exp * 10 + (*p - '0');
    if (eneg) exp = -exp;
  }
  return layOutPlain(d, neg, digits, nd, exp + 1);
}

// NaN, the infinities and the zeros; nullptr for every other value.
template <class F>
char* writeSpecialFloat(char* d, F v) {
  auto put = [&](const char* w, std::size_t n) { return static_cast<char*>(std::memcpy(d, w, n)) + n; };
  if (std::isnan(v)) return put("NaN", 3);
  if (std::isinf(v)) return v > 0 ? put("+Inf", 4) : put("-Inf", 4);
  if (v == 0) return std::signbit(v) ? put("-0", 2) : put("0", 1);
  return nullptr;
}

}  // namespace

char* writePlainFloat(char* out, double v) {
  if (char* e = writeSpecialFloat(out, v)) return e;
  // Integral values that fit are the common case and need no float formatting.
  if (v >= -9007199254740992.0 && v <= 9007199254740992.0 && v == std::trunc(v)) {
    std::uint64_t mag = v < 0 ? std::uint64_t(-v) : std::uint64_t(v);
    char tmp[20];
    char* first = digitsBackward(tmp + 20, mag);
    if (v < 0) *out++ = '-';
    std::size_t n = std::size_t(tmp + 20 - first);
    std::memcpy(out, first, n);
    return out + n;
  }
  if (char* e = writeShortDecimal(out, v)) return e;
  return writeShortestDigits(out, v);
}

char* writePlainFloat(char* out, float v) {
  if (char* e = writeSpecialFloat(out, v)) return e;
  return writeShortestDigits(out, v);
}

void writeDouble(JSONBuffer& buf, double v) { buf.setEnd(writePlainFloat(buf.ensure(kMaxPlainFloatText), v)); }

}  // namespace tamrix::cast::detail
