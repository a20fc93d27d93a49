// Helper of the JSON reader tests: a plain model of how the reader reads a document into an
// any-typed place, written byte by byte for clarity (no tables, no wide scans, no fast paths),
// that the robustness tests hold the reader to, result for result and error for error.
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/json_decoder.hpp"
#include "tamrix/cast/detail/json_text.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/tests/any_document.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast::test {

inline bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `c` ends a bare value (a number or a word): white space, or what may follow a value.
inline bool endsBare(char c) { return isJSONSpace(c) || c == ',' || c == ':' || c == ']' || c == '}'; }

// One past the closing quotation mark of the string opening at `q`, or npos when the text
// ends first; a backslash guards the byte after it.
inline std::size_t stringEnd(std::string_view t, std::size_t q) {
  for (std::size_t j = q + 1; j < t.size(); ++j) {
    if (t[j] == '\\') {
      ++j;
    } else if (t[j] == '"') {
      return j + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the bare value starting at `b`.
inline std::size_t bareEnd(std::string_view t, std::size_t b) {
  while (b < t.size() && !endsBare(t[b])) ++b;
  return b;
}

// What a document reads as: its value (null when there is none), or an error.
struct ModelResult {
  std::optional<nlohmann::json> value;
  ErrorCode code = ErrorCode::kSyntax;
  std::string message;
  std::optional<std::size_t> offset;
};

// The reader's rules for an any-typed place: white space before a value is passed; the end of
// the input gives no value; "null" (its four bytes) is null; strings are unescaped by
// unescapeJSONString when they hold a backslash; a bare value runs to the next white space or
// , : ] } and means what it means alone (JSONReader.AnyPlaces, .BareWordsInAnyPlaces), nothing
// at all being the empty text; arrays and objects nest at most kMaxJSONDepth deep; an object's
// later duplicate key wins; the input after the first value is not looked at. Errors are those
// of the table in json_decoder.hpp, at the byte where the reader looks (after white space).
class ModelReader {
 public:
  explicit ModelReader(std::string_view text) : t_(text) {}

  ModelResult document() {
    nlohmann::json v = nullptr;
    if (!value(v, 0)) return err_;
    ModelResult r;
    r.value = std::move(v);
    return r;
  }

 private:
  void space() {
    while (pos_ < t_.size() && isJSONSpace(t_[pos_])) ++pos_;
  }
  bool fail(ErrorCode code, std::string message, std::optional<std::size_t> offset) {
    err_.code = code;
    err_.message = std::move(message);
    err_.offset = offset;
    return false;
  }
  bool failAt(std::string_view what) { return fail(ErrorCode::kSyntax, fmt::format("{} at pos {}", what, pos_), pos_); }

  bool value(nlohmann::json& out, int depth) {
    space();
    if (pos_ >= t_.size()) return true;
    if (t_.substr(pos_, 4) == "null") {
      pos_ += 4;
      out = nullptr;
      return true;
    }
    const char c = t_[pos_];
    if (c == '"') {
      std::string s;
      if (!string(s)) return false;
      out = s;
      return true;
    }
    if (c == '[' || c == '{') return container(out, depth);
    const std::size_t begin = pos_;
    pos_ = bareEnd(t_, pos_);
    if (pos_ == begin) {
      out = "";
      return true;
    }
    Any alone;
    (void)detail::fastUnmarshalJSONBytes(t_.substr(begin, pos_ - begin), placeOf(alone));
    out = fromAny(alone);
    return true;
  }

  bool string(std::string& out) {
    space();
    if (pos_ >= t_.size() || t_[pos_] != '"') return failAt("expected '\"'");
    const std::size_t end = stringEnd(t_, pos_);
    if (end == std::string_view::npos) {
      pos_ = t_.size();
      return fail(ErrorCode::kSyntax, "unterminated string", std::nullopt);
    }
    const std::string_view raw = t_.substr(pos_ + 1, end - pos_ - 2);
    pos_ = end;
    if (raw.find('\\') == std::string_view::npos) {
      out = raw;
    } else {
      detail::unescapeJSONString(raw, out);
    }
    return true;
  }

  bool container(nlohmann::json& out, int depth) {
    const bool array = t_[pos_] == '[';
    const char close = array ? ']' : '}';
    if (depth >= kMaxJSONDepth) {
      return fail(ErrorCode::kTooLarge, fmt::format("nesting deeper than {} levels at pos {}", kMaxJSONDepth, pos_),
                  pos_);
    }
    ++pos_;
    nlohmann::json c = array ? nlohmann::json::array() : nlohmann::json::object();
    space();
    for (bool first = true;; first = false) {
      if (first && pos_ < t_.size() && t_[pos_] == close) break;
      if (!first) {
        space();
        if (pos_ >= t_.size()) {
          return fail(ErrorCode::kSyntax, array ? "unexpected end of array" : "unexpected end of object", std::nullopt);
        }
        if (t_[pos_] == close) break;
        if (t_[pos_] != ',') return failAt(array ? "expected ',' or ']'" : "expected ',' or '}'");
        ++pos_;
      }
      if (!member(c, array, depth)) return false;
    }
    ++pos_;
    out = std::move(c);
    return true;
  }

  // One element of the array `c`, or one key with its value of the object `c`.
  bool member(nlohmann::json& c, bool array, int depth) {
    nlohmann::json v = nullptr;
    if (array) {
      if (!value(v, depth + 1)) return false;
      c.push_back(std::move(v));
      return true;
    }
    std::string key;
    if (!string(key)) return false;
    space();
    if (pos_ >= t_.size() || t_[pos_] != ':') return failAt("expected ':' after key");
    ++pos_;
    if (!value(v, depth + 1)) return false;
    c[key] = std::move(v);
    return true;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  ModelResult err_;
};

}  // namespace tamrix::cast::test
