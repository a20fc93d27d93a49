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

// A started child process, waited for by Wait (or, when never waited for, ended with SIGKILL
// and reaped by the destructor). While it runs it is listed for StopExternalWork.
class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Reads the captured output (when asked for) and waits for the exit. Errors as for Run.
  Result<RunOutput> Wait();

 private:
  friend Result<Child> Start(std::string_view, const std::vector<std::string>&, RunOptions);
  int pid_ = -1;
  int slot_ = -1;
  int stdoutFd_ = -1;
  std::string path_;
};

// Starts `program` (a path, or a bare name resolved through LookPath) with `args` and returns
// at once. Errors: the look-up error, or "fork/exec <path>: <reason>".
Result<Child> Start(std::string_view program, const std::vector<std::string>& args, RunOptions opts = {});

// Runs `program` (a path, or a bare name resolved through LookPath) with `args`, waits for it
// and succeeds when it exits with status 0. Errors: the start failure ("fork/exec <path>:
// <reason>", or the look-up error), "exit status N" for a non-zero exit, "signal: N" when the
// child was killed.
Result<RunOutput> Run(std::string_view program, const std::vector<std::string>& args, RunOptions opts = {});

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
  TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)), slot_(o.slot_) {
    o.path_.clear();
    o.slot_ = -1;
  }
  TempDir& operator=(TempDir&& o) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }  // empty when none was made

 private:
  TempDir(std::string p, int slot) : path_(std::move(p)), slot_(slot) {}
  std::string path_;
  int slot_ = -1;  // its entry in the table StopExternalWork reads
};

// The directory for temporary files, always an absolute path: $TMPDIR (a relative one taken
// from the working directory), or /tmp when it is empty or unset.
std::string TempRoot();

}  // namespace tamrix::media::detail
