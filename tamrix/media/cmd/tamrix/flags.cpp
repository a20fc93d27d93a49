/*
 * Turns command-line words into typed values and builds the option listing for the usage text.
 * Declaring an option writes its default through the caller's pointer and records that pointer, so
 * the variable behind it must outlive parsing. Parse walks the arguments from the left, looks each
 * option up by name and hands its text to set, which picks a reader by the holder's type and
 * stores the result. Failures travel back as finished message lines. Options must be declared
 * before Parse or Defaults runs, since both see just what has been recorded so far.
 */
#include "tamrix/media/cmd/tamrix/flags.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <utf8proc.h>

#include "tamrix/strings/ascii.hpp"
#include "tamrix/strings/utf8.hpp"

namespace tamrix::cli {
namespace {

using strings::asciiLower;
using strings::equalsNoCase;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned magnitude in `base` (2 to 36). Like the signed reader, it reports a
// syntax error at the first byte that is no digit of the base and a range error as soon as
// the value no longer fits, whichever comes first from the left.
NumStatus parseMagnitude(std::string_view s, unsigned base, std::uint64_t& out) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The smallest value whose product with the base exceeds 64 bits. For base 16 it is 2^60, as
  // 2^60 * 16 = 2^64. Testing against it must come before the multiplication, which would wrap
  // unnoticed.
  const std::uint64_t cutoff = kMax / base + 1;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (isDigit(c)) {
      d = unsigned(c - '0');
    } else if (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') {
      d = unsigned(asciiLower(c) - 'a') + 10;
    } else {
      return NumStatus::Syntax;
    }
    if (d >= base) return NumStatus::Syntax;
    if (n >= cutoff) {
      out = kMax;
      return NumStatus::Range;
    }
    n *= base;
    // The product fits, but adding the digit can still wrap, and a wrapped sum is smaller than n.
    // For 18446744073709551616, n is 18446744073709551610 here and adding 6 gives 0.
    std::uint64_t n1 = n + d;
    if (n1 < n) {
      out = kMax;
      return NumStatus::Range;
    }
    n = n1;
  }
  out = n;
  return NumStatus::Ok;
}

// Decides by Unicode general category. The plain space is the one separator let through; others,
// such as the no-break space U+00A0, fall to the default and get escaped by Quote.
bool isPrintable(utf8proc_int32_t cp) {
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

}  // namespace

// Strips the sign and any prefix, reads the rest as an unsigned magnitude, and applies the signed
// limits last, because the two signs have different limits.
IntValue ParseInt(std::string_view s, int base) {
  if (s.empty()) return {0, NumStatus::Syntax};
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return {0, NumStatus::Syntax};
  unsigned b = 10;
  if (base == 0 && s[0] == '0') {
    // Asking for three characters guarantees something after the prefix. A bare "0x" drops to the
    // octal branch instead, where 'x' is no octal digit and gives Syntax.
    if (s.size() >= 3 && asciiLower(s[1]) == 'x') {
      b = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'o') {
      b = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'b') {
      b = 2;
      s.remove_prefix(2);
    } else {
      // A leading 0 means octal, so "010" reads as 8 and "08" is a syntax error. A lone "0"
      // becomes empty here, which parseMagnitude reads as 0.
      b = 8;
      s.remove_prefix(1);
    }
  }
  std::uint64_t mag = 0;
  // On Range the magnitude is the largest 64-bit value, which the checks below refuse.
  if (parseMagnitude(s, b, mag) == NumStatus::Syntax) return {0, NumStatus::Syntax};
  constexpr std::uint64_t kCut = std::uint64_t(1) << 63;
  if (!neg && mag >= kCut) return {std::numeric_limits<std::int64_t>::max(), NumStatus::Range};
  // A negative number may reach 2^63 itself, one more than a positive one, hence > here and >=
  // above.
  if (neg && mag > kCut) return {std::numeric_limits<std::int64_t>::min(), NumStatus::Range};
  // Negating in unsigned arithmetic keeps the lowest value reachable: for 2^63, 0 - mag is again
  // 2^63, which converts to -2^63. Negating a signed value there would overflow.
  std::int64_t v = neg ? std::int64_t(0 - mag) : std::int64_t(mag);
  return {v, NumStatus::Ok};
}

FloatValue ParseFloat(std::string_view s) {
  if (s.empty()) return {0, NumStatus::Syntax};
  // Compared before the sign is split off, so "+nan" and "-nan" are syntax errors, while signed
  // infinities are accepted below.
  if (equalsNoCase(s, "nan")) return {std::numeric_limits<double>::quiet_NaN(), NumStatus::Ok};
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equalsNoCase(body, "inf") || equalsNoCase(body, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return {neg ? -inf : inf, NumStatus::Ok};
  }
  // [digits] [. [digits]] with at least one digit, then an optional exponent.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  }
  // Digits on either side of the point suffice: "5." and ".5" pass, "." and "e5" do not.
  if (digits == 0) return {0, NumStatus::Syntax};
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++expDigits;
    if (expDigits == 0) return {0, NumStatus::Syntax};
  }
  // Leftover text is refused here. This also keeps out forms that strtod itself would take, such
  // as hexadecimal "0x10", where the scan stops at the 'x'.
  if (i != body.size()) return {0, NumStatus::Syntax};

  std::string text(s);  // NUL-terminated copy for strtod; the syntax is checked above
  // strtod sets errno on failure but does not clear it on success, so an old ERANGE would
  // otherwise be mistaken for a new one.
  errno = 0;
  double v = std::strtod(text.c_str(), nullptr);
  // ERANGE can also signal underflow, so the infinity test singles out overflow: "1e400" is Range,
  // "1e-400" is Ok.
  if (errno == ERANGE && std::isinf(v)) return {v, NumStatus::Range};
  return {v, NumStatus::Ok};
}

// Just these spellings count; "tRUE" and the empty text do not, so "-b=" is rejected.
std::optional<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  auto hexByte = [&out](unsigned b) {
    out += "\\x";
    out += kHex[(b >> 4) & 0xF];
    out += kHex[b & 0xF];
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const std::size_t n = strings::readUtf8(s, i, c);
    if (n == 0) {  // an invalid byte stands for itself
      hexByte(static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    const auto cp = utf8proc_int32_t(c);
    std::string_view raw = s.substr(i, n);
    i += n;
    // Both characters are punctuation that isPrintable accepts, so they must be handled before
    // that test or they would go out unescaped.
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += char(cp);
      continue;
    }
    if (isPrintable(cp)) {
      out += raw;
      continue;
    }
    switch (cp) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (cp < ' ' || cp == 0x7F) {
          hexByte(unsigned(cp));
        } else if (cp < 0x10000) {
          out += fmt::format("\\u{:04x}", cp);
        } else {
          out += fmt::format("\\U{:08x}", cp);
        }
    }
  }
  out += '"';
  return out;
}

void FlagSet::add(Flag f) { flags_.push_back(std::move(f)); }

void FlagSet::String(std::string* holder, std::string name, const std::string& def, std::string usage) {
  *holder = def;
  bool zero = def.empty();
  add({std::move(name), std::move(usage), holder, Quote(def), zero});
}

void FlagSet::Bool(bool* holder, std::string name, bool def, std::string usage) {
  *holder = def;
  add({std::move(name), std::move(usage), holder, def ? "true" : "false", !def});
}

void FlagSet::Int(std::int64_t* holder, std::string name, std::int64_t def, std::string usage) {
  *holder = def;
  add({std::move(name), std::move(usage), holder, fmt::format("{}", def), def == 0});
}

void FlagSet::Float(double* holder, std::string name, double def, std::string usage) {
  *holder = def;
  add({std::move(name), std::move(usage), holder, fmt::format("{}", def), def == 0});
}

// Names match exactly, including case. The pointer leads into flags_, so declaring another option
// may invalidate it.
FlagSet::Flag* FlagSet::find(std::string_view name) {
  for (auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

// A value that fails to read returns before the holder is written or the option counted, so the
// previous value stays.
std::optional<std::string> FlagSet::set(Flag& f, std::string_view value) {
  auto numError = [&](NumStatus st) {
    return fmt::format("invalid value {} for flag -{}: {}", Quote(value), f.name,
                       st == NumStatus::Range ? "value out of range" : "parse error");
  };
  if (auto** text = std::get_if<std::string*>(&f.holder)) {
    **text = std::string(value);
  } else if (auto** flag = std::get_if<bool*>(&f.holder)) {
    auto b = ParseBool(value);
    if (!b) return fmt::format("invalid boolean value {} for -{}: parse error", Quote(value), f.name);
    **flag = *b;
  } else if (auto** integer = std::get_if<std::int64_t*>(&f.holder)) {
    // Base 0 enables the prefixes: "-size 0x100" stores 256.
    IntValue v = ParseInt(value, 0);
    if (v.status != NumStatus::Ok) return numError(v.status);
    **integer = v.value;
  } else if (auto** number = std::get_if<double*>(&f.holder)) {
    FloatValue v = ParseFloat(value);
    if (v.status != NumStatus::Ok) return numError(v.status);
    **number = v.value;
  }
  // Repeating an option overwrites its value but counts once: "-width 5 -width 7" leaves 7 and an
  // NFlag of 1.
  if (!f.set) {
    f.set = true;
    ++setCount_;
  }
  return std::nullopt;
}

// Stops at the first error; options already read keep their new values, and args_ is filled on
// success alone.
FlagSet::ParseResult FlagSet::Parse(std::span<const std::string> args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;  // the first positional argument
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(s).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return {ParseStatus::Error, "bad flag syntax: " + s};
    }
    ++i;
    std::optional<std::string_view> value;
    // Splits at the first '=', so "-data=a=b" has the value "a=b". The value is cut out before
    // name is shortened, as its offset refers to the full text. "-o=" gives an empty value, unlike
    // "-o", which has none yet.
    if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    Flag* f = find(name);
    if (f == nullptr) {
      // Reached after the lookup fails, so a declared option called "h" or "help" would take
      // precedence.
      if (name == "help" || name == "h") return {ParseStatus::Help, {}};
      return {ParseStatus::Error, fmt::format("flag provided but not defined: -{}", name)};
    }
    // A boolean never consumes the next argument: in "-v false", "false" becomes the first
    // positional argument.
    if (std::holds_alternative<bool*>(f->holder)) {
      if (auto err = set(*f, value.value_or("true"))) return {ParseStatus::Error, std::move(*err)};
      continue;
    }
    if (!value) {
      if (i >= args.size()) return {ParseStatus::Error, fmt::format("flag needs an argument: -{}", name)};
      // The next argument is taken whatever it looks like, which lets "-brightness -20" work.
      value = std::string_view(args[i]);
      ++i;
    }
    if (auto err = set(*f, *value)) return {ParseStatus::Error, std::move(*err)};
  }
  args_.assign(args.begin() + std::ptrdiff_t(i), args.end());
  return {ParseStatus::Ok, {}};
}

std::string FlagSet::Defaults() const {
  std::vector<const Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : sorted) {
    std::string entry = "  -" + f->name;
    if (std::holds_alternative<std::string*>(f->holder)) entry += " string";
    else if (std::holds_alternative<std::int64_t*>(f->holder)) entry += " int";
    else if (std::holds_alternative<double*>(f->holder)) entry += " float";
    // Four characters are the indent, the dash and a one-byte name without a type word, as in "
    // -v"; its help text stays on the same line. Longer entries put it on the next.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    // A help text of several lines keeps its later lines indented like the first.
    for (char c : f->usage) {
      entry += c;
      if (c == '\n') entry += "    \t";
    }
    if (!f->defIsZero) entry += " (default " + f->defText + ")";
    entry += '\n';
    out += entry;
  }
  return out;
}

}  // namespace tamrix::cli
