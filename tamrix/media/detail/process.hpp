// Running external programs as child processes: an argument vector (never a shell), an empty
// standard input, standard output discarded or captured, standard error discarded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"

namespace tamrix::media::detail {

// `dir` and `name` joined with one "/" (none when `dir` is empty) and cleaned lexically: "."
// and "x/.." steps and repeated slashes removed.
std::string JoinPath(std::string_view dir, std::string_view name);

// Finds a regular file named `name` that this process may execute in the directories of `PATH`,
// in order. An empty entry stands for the working directory; a match found through a relative
// directory counts as not found. `name` containing a "/" is checked as it is.
Result<std::string> LookPath(std::string_view name);

struct RunOptions {
  bool captureStdout = false;  // else standard output goes to /dev/null
};

struct RunOutput {
  std::string stdoutText;  // captured standard output, when asked for
};

// Runs `program` (a path, or a bare name resolved through LookPath) with `args`, waits for it
// and succeeds when it exits with status 0. Errors: the start failure ("fork/exec <path>:
// <reason>", or the look-up error), "exit status N" for a non-zero exit, "signal: N" when the
// child was killed.
Result<RunOutput> Run(std::string_view program, const std::vector<std::string>& args,
                      RunOptions opts = {});

// A user's file name made safe to hand to FFmpeg and ffprobe: a relative name that begins with
// "-" (read as an option) or holds a ":" (read as a protocol address, "concat:", "http:", ...)
// gets a leading "./"; every other name is passed unchanged.
std::string SafeMediaPath(std::string_view path);

// A fresh private directory (mode 0700) under $TMPDIR, or /tmp when it is empty or unset, whose
// name starts with `prefix`; removed with everything in it when the object is destroyed.
class TempDir {
 public:
  static Result<TempDir> Make(std::string_view prefix);
  TempDir() = default;
  TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempDir& operator=(TempDir&& o) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }  // empty when none was made

 private:
  explicit TempDir(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

// The directory for temporary files: $TMPDIR, or /tmp when it is empty or unset.
std::string TempRoot();

}  // namespace tamrix::media::detail
