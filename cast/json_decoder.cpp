/*
 * Scans JSON text with one cursor, pos_, over data_. The bool helpers store their message in err_
 * and return false, and the public wrappers parseString and skipValue hand that error on as a
 * Result. Strings are unescaped when they contain a backslash, while skipped values are stepped
 * over without being built. Skipping is lenient: a cut-off array or object passes, but an
 * unterminated string or too deep nesting fails.
 */
#include "cast/json_decoder.hpp"

#include <fmt/format.h>

#include "cast/detail/json_text.hpp"

namespace tamrix::cast {
namespace detail {

namespace {

inline bool isDelimiter(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '}' || c == ']' || c == ':';
}

}  // namespace

bool decoder::fail(std::string msg) {
  err_ = Error(std::move(msg));
  return false;
}

bool decoder::failAt(std::string_view what) { return fail(fmt::format("{} at pos {}", what, pos_)); }

// The limit is tested before the increment, so a refused level leaves depth_ as it was.
bool decoder::enterNesting() {
  if (depth_ >= kMaxJSONDepth) {
    return fail(fmt::format("nesting deeper than {} levels at pos {}", kMaxJSONDepth, pos_));
  }
  ++depth_;
  return true;
}

// Without escapes, out points straight into data_ and scratch is untouched; otherwise out points
// into scratch and lasts only until scratch changes.
bool decoder::parseStringView(std::string& scratch, std::string_view& out) {
  skipWhitespace();
  if (pos_ >= data_.size() || data_[pos_] != '"') return failAt("expected '\"'");
  const char* begin = data_.data() + pos_ + 1;
  const char* end = data_.data() + data_.size();
  const char* p = begin;
  bool escaped = false;
  for (;;) {
    while (p < end && *p != '"' && *p != '\\') ++p;
    if (p >= end) {
      pos_ = data_.size();
      return fail("unterminated string");
    }
    if (*p == '"') break;
    escaped = true;
    p += 2;  // the backslash and the byte it guards
    // Passes end only when the backslash is the last byte, with nothing after it to guard.
    if (p > end) {
      pos_ = data_.size();
      return fail("unterminated string");
    }
  }
  std::string_view raw(begin, std::size_t(p - begin));
  pos_ = std::size_t(p + 1 - data_.data());
  if (!escaped) {
    out = raw;
  } else {
    unescapeJSONString(raw, scratch);
    out = scratch;
  }
  return true;
}

Result<std::string> decoder::parseString() {
  std::string scratch;
  std::string_view s;
  if (!parseStringView(scratch, s)) return std::unexpected(err_);
  // Equal pointers mean the text was unescaped into scratch, which can be returned itself;
  // otherwise the view into data_ must be copied.
  if (s.data() == scratch.data()) return scratch;
  return std::string(s);
}

std::string_view decoder::parseLiteral() noexcept {
  std::size_t start = pos_;
  while (pos_ < data_.size() && !isDelimiter(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  return data_.substr(start, pos_ - start);
}

Result<void> decoder::skipValue() {
  if (!skipValueImpl(0)) return std::unexpected(err_);
  return {};
}

bool decoder::skipValueImpl(int depth) {
  skipWhitespace();
  if (pos_ >= data_.size()) return true;
  char c = data_[pos_];
  if (c == '"') {
    // Only the extent matters: scan to the closing quotation mark without unescaping.
    const char* p = data_.data() + pos_ + 1;
    const char* end = data_.data() + data_.size();
    for (;;) {
      while (p < end && *p != '"' && *p != '\\') ++p;
      if (p >= end || (*p == '\\' && p + 1 >= end)) {
        pos_ = data_.size();
        return fail("unterminated string");
      }
      if (*p == '"') break;
      p += 2;
    }
    pos_ = std::size_t(p + 1 - data_.data());
    return true;
  }
  if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    // depth_ counts the levels already entered, depth those of this recursion, so both share one
    // limit.
    if (depth_ + depth >= kMaxJSONDepth) {
      return fail(fmt::format("nesting deeper than {} levels at pos {}", kMaxJSONDepth, pos_));
    }
    ++pos_;
    for (;;) {
      skipWhitespace();
      if (pos_ >= data_.size()) return true;
      if (data_[pos_] == close) {
        ++pos_;
        return true;
      }
      std::size_t before = pos_;
      if (!skipValueImpl(depth + 1)) return false;
      // Without this, input such as "[}" would loop forever, as parseLiteral consumes nothing at a
      // delimiter.
      if (pos_ == before) return true;  // a stray byte: the caller goes on from it
      skipWhitespace();
      if (c == '{' && pos_ < data_.size() && data_[pos_] == ':') {
        ++pos_;
        if (!skipValueImpl(depth + 1)) return false;
        skipWhitespace();
      }
      // The comma is optional, so "[1 2]" and "[1,]" are both skipped whole.
      if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
    }
  }
  parseLiteral();
  return true;
}

}  // namespace detail
}  // namespace tamrix::cast
