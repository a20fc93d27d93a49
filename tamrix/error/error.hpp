// tamrix::Error and tamrix::Result<T>: the error value of every tamrix library operation and
// the result type of every operation that can fail.
//
//   // given: int fail(std::string_view message);
//   tamrix::Result<tamrix::media::Canvas> c = tamrix::media::Load("in.png");
//   if (!c && c.error().code() == tamrix::ErrorCode::kNotFound) return 404;
//   if (!c) return fail(c.error().message());  // "decode image failed: unexpected EOF"
//   if (auto saved = tamrix::media::Save(*c, "out.jpg"); !saved) return fail(saved.error().message());
//
// An error carries a short lower-case English message, an ErrorCode a program can branch on
// and, when it wraps another error, that error as its cause. The message of a wrapping error
// already contains the text of its cause (for example "save image failed: open /x/y.png: no
// such file or directory"); the cause stays attached so that callers can inspect it, and the
// wrapping error reports the cause's code. Errors of the JSON reader that name a position in
// the input also give it as offset().
//
// Result<T> is a [[nodiscard]] std::expected<T, Error>: dropping it is a compiler warning.
#pragma once

// The tamrix headers need C++23 (std::expected, std::span, ...): older standards stop here with
// one message instead of template errors further on. g++ 12 reports 202100L for -std=c++23.
#if __cplusplus < 202100L
#error "tamrix needs C++23: compile with -std=c++23"
#include <compilation stopped: tamrix needs C++23>  // a missing header ends the compilation
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tamrix {

// What kind of failure an Error reports.
enum class ErrorCode : std::uint8_t {
  kUnknown = 0,      // an error made without a code (Error() or Error(message))
  kNotFound,         // a missing file, program, font or time zone; no code in an image
  kInvalidArgument,  // an argument the operation refuses (empty path, content it cannot encode)
  kCorrupt,          // undecodable or damaged data
  kUnsupported,      // a format or format variant that is not read
  kTooLarge,         // a size, pixel, length or nesting limit, or memory for it
  kIo,               // a system call failed (Error::sysErrno() gives errno)
  kProcess,          // a child program failed (exit status, signal)
  kSyntax,           // JSON or other text that does not parse
};

// The lower-case name of a code: "not found", "invalid argument", "corrupt", "unsupported",
// "too large", "io", "process", "syntax" or "unknown".
constexpr std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNotFound: return "not found";
    case ErrorCode::kInvalidArgument: return "invalid argument";
    case ErrorCode::kCorrupt: return "corrupt";
    case ErrorCode::kUnsupported: return "unsupported";
    case ErrorCode::kTooLarge: return "too large";
    case ErrorCode::kIo: return "io";
    case ErrorCode::kProcess: return "process";
    case ErrorCode::kSyntax: return "syntax";
    case ErrorCode::kUnknown: break;
  }
  return "unknown";
}

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(ErrorCode code, std::string message) : message_(std::move(message)), code_(code) {}
  // An error at byte `offset` of the input being read.
  Error(ErrorCode code, std::string message, std::size_t offset)
      : message_(std::move(message)), offset_(offset), code_(code) {}
  // An error whose message is `message` (usually containing the cause's text) wrapping
  // `cause`; it reports the cause's code and offset.
  Error(std::string message, Error cause)
      : message_(std::move(message)), offset_(cause.offset_), code_(cause.code_),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  // "<prefix><cause message>", wrapping the cause: the form of "save image failed: %w".
  static Error Wrap(std::string_view prefix, Error cause) {
    std::string msg(prefix);
    msg += cause.message();
    return Error(std::move(msg), std::move(cause));
  }

  // A system call's failure in the form "<op> <path>: <reason>", for example
  // "open /x/y.png: no such file or directory". The reason is strerror(err) with its first
  // letter lower-cased. The code is kNotFound for ENOENT, else kIo.
  static Error FromErrno(std::string_view op, std::string_view path, int err) {
    std::string reason = std::strerror(err);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
    std::string msg;
    msg.reserve(op.size() + path.size() + reason.size() + 3);
    msg.append(op);
    if (!path.empty()) {
      msg += ' ';
      msg.append(path);
    }
    msg += ": ";
    msg += reason;
    Error e(err == ENOENT ? ErrorCode::kNotFound : ErrorCode::kIo, std::move(msg));
    e.errno_ = err;
    return e;
  }

  const std::string& message() const noexcept { return message_; }
  ErrorCode code() const noexcept { return code_; }
  // The byte position in the input that a reading error names, if it names one.
  std::optional<std::size_t> offset() const noexcept { return offset_; }
  // The wrapped error, or nullptr.
  const Error* cause() const noexcept { return cause_.get(); }
  // The errno value of a system error made by FromErrno, else 0.
  int sysErrno() const noexcept { return errno_; }

  // Equal code, message, offset, errno and causes: what comparing a Result with
  // std::unexpected(error) looks at.
  friend bool operator==(const Error& a, const Error& b) noexcept {
    if (a.code_ != b.code_ || a.offset_ != b.offset_ || a.errno_ != b.errno_ || a.message_ != b.message_) {
      return false;
    }
    if (a.cause_ == b.cause_) return true;
    return a.cause_ && b.cause_ && *a.cause_ == *b.cause_;
  }

 private:
  std::string message_;
  std::optional<std::size_t> offset_;
  ErrorCode code_ = ErrorCode::kUnknown;
  std::shared_ptr<const Error> cause_;
  int errno_ = 0;
};

namespace detail {
template <class T>
struct IsResult : std::false_type {};
}  // namespace detail

// The result of an operation that can fail: a value of type T, or the Error that prevented it.
// It is std::expected<T, Error> with the same interface (has_value, value, error, value_or,
// operator*, comparison with a value or with std::unexpected) plus the monadic operations
// and_then, or_else, transform and transform_error. It is [[nodiscard]]: dropping the result
// of a fallible call is a warning (an error under -Werror=unused-result). Where ignoring a
// failure is right, say so with an explicit `(void)call();` and a comment why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  using Base::operator=;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}

  // Equal to std::unexpected(e) when it holds an error equal to e, as std::expected compares.
  // Declared on Result itself so that `r == std::unexpected(e)` matches exactly instead of being
  // ambiguous with std::expected's comparison with a value.
  template <class E2>
  friend constexpr bool operator==(const Result& r, const std::unexpected<E2>& e) {
    return static_cast<const Base&>(r) == e;
  }

  // f(value) -> Result<U>; the error passes through unchanged.
  template <class F>
  auto and_then(F&& f) & {
    return AndThen(*this, std::forward<F>(f));
  }
  template <class F>
  auto and_then(F&& f) const& {
    return AndThen(*this, std::forward<F>(f));
  }
  template <class F>
  auto and_then(F&& f) && {
    return AndThen(std::move(*this), std::forward<F>(f));
  }

  // f(value) -> U; gives Result<U>.
  template <class F>
  auto transform(F&& f) & {
    return Transform(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) const& {
    return Transform(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) && {
    return Transform(std::move(*this), std::forward<F>(f));
  }

  // f(error) -> Result<T>; a value passes through unchanged.
  template <class F>
  Result or_else(F&& f) const& {
    if (this->has_value()) return *this;
    return Result(std::invoke(std::forward<F>(f), this->error()));
  }
  template <class F>
  Result or_else(F&& f) && {
    if (this->has_value()) return std::move(*this);
    return Result(std::invoke(std::forward<F>(f), std::move(this->error())));
  }

  // f(error) -> Error; gives Result<T> with the new error.
  template <class F>
  Result transform_error(F&& f) const& {
    if (this->has_value()) return *this;
    return Result(std::unexpect, std::invoke(std::forward<F>(f), this->error()));
  }
  template <class F>
  Result transform_error(F&& f) && {
    if (this->has_value()) return std::move(*this);
    return Result(std::unexpect, std::invoke(std::forward<F>(f), std::move(this->error())));
  }

 private:
  template <class Self, class F>
  static auto AndThen(Self&& self, F&& f) {
    if constexpr (std::is_void_v<T>) {
      using R = std::remove_cvref_t<std::invoke_result_t<F>>;
      static_assert(detail::IsResult<R>::value, "and_then: the function must return a tamrix::Result");
      if (!self.has_value()) return R(std::unexpect, std::forward<Self>(self).error());
      return R(std::invoke(std::forward<F>(f)));
    } else {
      using R = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
      static_assert(detail::IsResult<R>::value, "and_then: the function must return a tamrix::Result");
      if (!self.has_value()) return R(std::unexpect, std::forward<Self>(self).error());
      return R(std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
    }
  }
  template <class Self, class F>
  static auto Transform(Self&& self, F&& f) {
    if constexpr (std::is_void_v<T>) {
      using U = std::remove_cv_t<std::invoke_result_t<F>>;
      if (!self.has_value()) return Result<U>(std::unexpect, std::forward<Self>(self).error());
      if constexpr (std::is_void_v<U>) {
        std::invoke(std::forward<F>(f));
        return Result<U>();
      } else {
        return Result<U>(std::invoke(std::forward<F>(f)));
      }
    } else {
      using U = std::remove_cv_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
      if (!self.has_value()) return Result<U>(std::unexpect, std::forward<Self>(self).error());
      if constexpr (std::is_void_v<U>) {
        std::invoke(std::forward<F>(f), *std::forward<Self>(self));
        return Result<U>();
      } else {
        return Result<U>(std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
      }
    }
  }
};

namespace detail {
template <class T>
struct IsResult<Result<T>> : std::true_type {};
}  // namespace detail

// Shorthand for returning a failure: `return tamrix::Fail("path is empty");`
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error(std::move(message))); }
// `return tamrix::Fail(tamrix::ErrorCode::kInvalidArgument, "path is empty");`
inline std::unexpected<Error> Fail(ErrorCode code, std::string message) {
  return std::unexpected(Error(code, std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace tamrix
