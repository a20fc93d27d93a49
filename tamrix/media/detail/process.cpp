/*
 * Finds programs, runs them as child processes and manages temporary directories. Run resolves a
 * bare name through LookPath, which tests the candidates JoinPath builds from PATH, then spawns
 * the child, drains its output and only then waits for it. Small owner types release descriptors
 * and spawn actions on every return path. TempDir::Make creates a directory under TempRoot, and
 * the resulting object removes it. PATH and TMPDIR are read afresh on each call.
 */
#include "tamrix/media/detail/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

extern char** environ;

namespace tamrix::media::detail {
namespace {

// A regular file that this process may execute (judged with the effective ids, as a shell does).
bool isExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts; directories, which often
  // carry execute bits, do not.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0) return true;
  // Without an answer from the system, any execute bit counts.
  return (errno == ENOSYS || errno == EPERM) && (st.st_mode & 0111) != 0;
}

// Closes a file descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  // A copy would close the same descriptor a second time, perhaps after the number had been
  // reused.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Owns posix_spawn's file actions.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (!p.empty() && p.back() != '/') p += '/';
  p.append(name);
  return std::filesystem::path(p).lexically_normal().string();
}

Result<std::string> LookPath(std::string_view name) {
  const std::string quoted = fmt::format("exec: \"{}\"", name);
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (isExecutableFile(p)) return p;
    return Fail(fmt::format("{}: executable file not found", quoted));
  }
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  std::size_t start = 0;
  // With <= the empty entry after a trailing colon is visited too: for "/bin:" the second round
  // starts at 5, the size, and looks in ".". An unset PATH likewise gives one empty entry.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = JoinPath(dir, name);
    if (isExecutableFile(candidate)) {
      // A match through a relative directory ends the search with an error; later directories are
      // not tried.
      if (dir.front() != '/') {
        return Fail(fmt::format("{}: cannot run executable found relative to current directory", quoted));
      }
      return candidate;
    }
    start = end + 1;
  }
  return Fail(fmt::format("{}: executable file not found in $PATH", quoted));
}

Result<RunOutput> Run(std::string_view program, const std::vector<std::string>& args, RunOptions opts) {
  std::string path(program);
  if (program.find('/') == std::string_view::npos) {
    auto found = LookPath(program);
    if (!found) return std::unexpected(found.error());
    path = *found;
  }

  // The entries point into path and args, which must stay unchanged until posix_spawn returns. The
  // two extra places are for the program name and the closing null.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(path.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Fd readEnd, writeEnd;
  if (opts.captureStdout) {
    int p[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; the duplicate made as descriptor
    // 1 does not inherit the flag.
    if (::pipe2(p, O_CLOEXEC) != 0) return Fail(Error::FromErrno("pipe", "", errno));
    readEnd.fd = p[0];
    writeEnd.fd = p[1];
  }

  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
  if (opts.captureStdout) {
    posix_spawn_file_actions_adddup2(&actions.fa, writeEnd.fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions.fa, nullptr, argv.data(), environ);
  // The parent's write end must be closed before reading, or the loop below would never see end of
  // file.
  writeEnd.reset();
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return Fail(Error::FromErrno("fork/exec", path, rc));

  RunOutput out;
  // Output is drained before waitpid because a child facing a full pipe blocks in write and would
  // never exit.
  if (opts.captureStdout) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(readEnd.fd, buf, sizeof buf);
      if (n > 0) {
        out.stdoutText.append(buf, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(Error::FromErrno("wait", path, errno));
  }
  if (WIFEXITED(status)) {
    // A nonzero exit yields only the error; captured output is dropped.
    if (WEXITSTATUS(status) != 0) return Fail(fmt::format("exit status {}", WEXITSTATUS(status)));
    return out;
  }
  if (WIFSIGNALED(status)) return Fail(fmt::format("signal: {}", WTERMSIG(status)));
  return Fail(fmt::format("exit status {}", status));
}

std::string SafeMediaPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  // For example "a:b.mp4" becomes "./a:b.mp4". Absolute names start with "/", so they can be taken
  // for neither an option nor a protocol.
  if (path.front() == '-' || path.find(':') != std::string_view::npos) return "./" + std::string(path);
  return std::string(path);
}

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

Result<TempDir> TempDir::Make(std::string_view prefix) {
  std::string tmpl = JoinPath(TempRoot(), std::string(prefix) + "XXXXXX");
  // mkdtemp replaces the six X characters in place, so tmpl then holds the real name.
  if (::mkdtemp(tmpl.data()) == nullptr) return Fail(Error::FromErrno("mkdtemp", tmpl, errno));
  return TempDir(std::move(tmpl));
}

TempDir& TempDir::operator=(TempDir&& o) noexcept {
  if (this != &o) {
    // old takes over the current directory and removes it at the end of the block. Without the
    // self-assignment check, that would delete the directory still in use.
    TempDir old(std::move(*this));
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  // Default-made and moved-from objects own nothing.
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload reports failures through ec instead of throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tamrix::media::detail
