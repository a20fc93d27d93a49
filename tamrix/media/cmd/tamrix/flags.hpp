// FlagSet: the tool's command-line option parser.
//
// Options are typed holders (text, boolean, signed 64-bit integer, double) that the parser
// writes. Syntax: "-name" or "--name", a value after "=" in the same argument or in the next
// argument; booleans take no separate argument ("-b", "-b=false"). Integers take an optional
// sign and the base prefixes 0x, 0o, 0b and a leading 0 (octal); floating values are decimal
// numbers with an optional exponent, or inf/infinity/nan. Parsing stops at the first argument
// that is not an option ("-" alone is none) or right after "--", which is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamrix::cli {

// The outcome of reading a number: the value, or why it could not be read.
enum class NumStatus { Ok, Syntax, Range };

struct IntValue {
  std::int64_t value = 0;  // on Range: the nearest end of the 64-bit range
  NumStatus status = NumStatus::Ok;
};

struct FloatValue {
  double value = 0;  // on Range: an infinity of the right sign
  NumStatus status = NumStatus::Ok;
};

// Reads a signed 64-bit integer. `base` 10 takes decimal digits only; `base` 0 also takes the
// prefixes 0x/0X, 0o/0O, 0b/0B and a leading 0 for octal.
IntValue ParseInt(std::string_view s, int base);

// Reads a double: [sign] digits [. digits] [e [sign] digits], or [sign] inf / infinity, or nan
// (letters in any case). Overflow gives Range; underflow reads as the nearest value.
FloatValue ParseFloat(std::string_view s);

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts; nullopt otherwise.
std::optional<bool> ParseBool(std::string_view s);

// `s` in double quotes with backslash escapes for quotes, backslashes, control characters,
// invalid UTF-8 bytes and unprintable characters; printable characters stay as they are.
std::string Quote(std::string_view s);

class FlagSet {
 public:
  enum class ParseStatus {
    Ok,     // options read; positional arguments in Args()
    Help,   // -h or -help was given
    Error,  // a rejected option; the line is in the result's message
  };
  struct ParseResult {
    ParseStatus status = ParseStatus::Ok;
    std::string message;  // for Error: the line to show, without line feed
  };

  // Declare an option writing into *holder, which is set to `def` now. Names are unique.
  void String(std::string* holder, std::string name, const std::string& def, std::string usage);
  void Bool(bool* holder, std::string name, bool def, std::string usage);
  void Int(std::int64_t* holder, std::string name, std::int64_t def, std::string usage);
  void Float(double* holder, std::string name, double def, std::string usage);

  // Reads `args` (the arguments after the program name) from the left.
  ParseResult Parse(std::span<const std::string> args);

  // The arguments left after the options.
  const std::vector<std::string>& Args() const { return args_; }
  // How many distinct options the command line set.
  int NFlag() const { return int(setCount_); }

  // The option listing: one entry per option, sorted by name in byte order.
  std::string Defaults() const;

 private:
  using Holder = std::variant<std::string*, bool*, std::int64_t*, double*>;
  struct Flag {
    std::string name;
    std::string usage;
    Holder holder;
    std::string defText;  // default as text, for the listing
    bool defIsZero = true;
    bool set = false;
  };

  void add(Flag f);
  Flag* find(std::string_view name);
  // Stores `value` into the flag; gives the error line on failure.
  std::optional<std::string> set(Flag& f, std::string_view value);

  std::vector<Flag> flags_;
  std::vector<std::string> args_;
  std::size_t setCount_ = 0;
};

}  // namespace tamrix::cli
