// The JSON reader's working parts: the entry over raw bytes and one reading pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/cast/detail/field_map.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/type.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::cast::detail {

// Reads the JSON text `data` into the place `dst` (an invalid place is the error
// "destination must be a non-nil pointer"). Input after the first complete value is not
// looked at. Errors are the reader's syntax errors with their byte offsets; what was stored
// before an error stays.
Result<void> fastUnmarshalJSONBytes(std::string_view data, const Place& dst);

// One reading pass over `data_`, starting at `pos_`.
class Decoder {
 public:
  explicit Decoder(std::string_view text, int depth = 0) : data_(text), depth_(depth) {}

  std::size_t position() const noexcept { return pos_; }

  void skipWhitespace() noexcept {
    while (pos_ < data_.size()) {
      char c = data_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Reads one JSON string (white space before it is skipped).
  Result<std::string> parseString();
  // Reads a bare value up to the next delimiter (possibly nothing).
  std::string_view parseLiteral() noexcept;
  // Passes over one value of any shape, tolerating missing commas and colons.
  Result<void> skipValue();

  // Reads one value into `dst`; see fastUnmarshalJSONBytes.
  Result<void> decode(const Place& dst);

 protected:
  // The working forms of the above: false on error, with the error kept in err_.
  // parseStringView returns a view into the input when the string has no escapes, else
  // into `scratch`.
  bool parseStringView(std::string& scratch, std::string_view& out);
  bool skipValueImpl(int depth);
  // Reads one JSON value into `place`; `timeFormat` is the layout for a time place.
  bool decodeValue(const Place& place, std::string_view timeFormat);
  bool decodeResolved(const Place& place, std::string_view timeFormat);
  // decodeValue with the typed readers of the common places: built-in scalars and texts,
  // plain std::vector lists of them, maps keyed by text. Same results, no run-time dispatch
  // per element.
  bool valueInto(const Place& place, std::string_view timeFormat);
  template <class E>
  bool readScalar(const Place& place);
  template <class E>
  bool readList(const Place& place);
  bool readListByCode(const Place& place);
  bool readTextMap(const Place& place);
  // A plain decimal integer ("-" only when `allowMinus`, at most 19 digits, then a delimiter
  // or the end) at pos_, passed; false with pos_ unchanged for anything else.
  bool scanPlainInt(std::int64_t& out, bool allowMinus) noexcept;
  // A plain decimal as readPlainDecimal reads it (cast/detail/json_text.hpp), then a
  // delimiter or the end, at pos_; passed. False with pos_ unchanged for anything else.
  bool scanPlainFloat(double& out) noexcept;
  template <std::size_t N>
  bool scanWord(const char (&word)[N]) noexcept;
  bool structElement(const Place& place, const DecoderStructDescriptor& d);
  // How many elements the array whose content starts at pos_ has, counted up to its "]"
  // over strings and numbers only; 0 when it holds arrays or objects, is cut short or has
  // more than `limit` elements.
  std::size_t countFlatElements(std::size_t limit) const noexcept;
  bool decodeObject(const Place& place);
  // The members of an object, its "{" passed and a member ahead, into a structure place.
  // Keys are first compared with the one the field order expects next.
  bool structMembers(const Place& place, const DecoderStructDescriptor& d);
  bool takeExpectedKey(const DecoderStructDescriptor::ExpectedKey& k) noexcept;
  bool decodeArray(const Place& place);
  bool stringInto(const Place& place);
  bool literalInto(const Place& place);
  bool timeInto(const Place& place, std::string_view timeFormat);
  bool jsonTextInto(std::string_view text, const Place& place);
  // Passes the `open` byte of an array or object (else the error `expected` at pos_) and
  // white space, and an immediate `close`; counts one level of nesting while it is open.
  enum class Open { kFailed, kEmpty, kMembers };
  Open openContainer(char open, char close, std::string_view expected);
  // After a member or element: `close` ends the container, "," asks for the next; the end
  // of the input is the error `atEnd`, any other byte the error `expected` at pos_.
  enum class Next { kFailed, kClosed, kMore };
  Next afterMember(char close, std::string_view atEnd, std::string_view expected);
  bool tooDeep();
  bool fail(std::string msg);
  bool failAt(std::string_view what);

  std::string_view data_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  Error err_;
  std::string scratch_;  // unescaped string contents
};

}  // namespace tamrix::cast::detail
