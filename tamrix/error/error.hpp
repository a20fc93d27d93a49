// tamrix::Error: the error value of every tamrix library operation.
//
// An error carries a short lower-case English message and, when it wraps another error,
// that error as its cause. The message of a wrapping error already contains the text of its
// cause (for example "save image failed: open /x/y.png: no such file or directory"); the
// cause stays attached so that callers can inspect it.
//
// Operations that can fail return tamrix::Result<T> (std::expected<T, Error>).
#pragma once

#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tamrix {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An error whose message is `message` (usually containing the cause's text) wrapping `cause`.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // "<prefix><cause message>", wrapping the cause: the form of "save image failed: %w".
  static Error Wrap(std::string_view prefix, Error cause) {
    std::string msg(prefix);
    msg += cause.message();
    return Error(std::move(msg), std::move(cause));
  }

  // A system call's failure in the form "<op> <path>: <reason>", for example
  // "open /x/y.png: no such file or directory". The reason is strerror(err) with its first
  // letter lower-cased.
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
    Error e(std::move(msg));
    e.errno_ = err;
    return e;
  }

  const std::string& message() const noexcept { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const noexcept { return cause_.get(); }
  // The errno value of a system error made by FromErrno, else 0.
  int sysErrno() const noexcept { return errno_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int errno_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return tamrix::Fail("path is empty");`
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace tamrix
