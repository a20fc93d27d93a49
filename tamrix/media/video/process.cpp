#include "tamrix/media/video/process.hpp"

#include "tamrix/media/interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace tamrix::media::detail {
namespace {

// A regular file that this process may execute (judged with the effective ids, as a shell does).
bool isExecutableFile(const std::string& path) {
  struct stat st;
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

// Blocks the signals that interrupt the tool (SIGINT, SIGTERM, SIGHUP) in this thread for its
// lifetime; `old` is the mask before.
struct SignalBlock {
  sigset_t old;
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
};

// Owns posix_spawn's attributes.
struct SpawnAttr {
  posix_spawnattr_t a;
  SpawnAttr() { posix_spawnattr_init(&a); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// The children that run and the temporary directories that exist, in fixed tables of atomics
// that StopExternalWork reads from a signal handler. Work beyond the tables' size still runs,
// it is just not listed.
constexpr int kTableSize = 64;
std::array<std::atomic<pid_t>, kTableSize> childTable{};

constexpr int kDirFree = 0, kDirWriting = 1, kDirListed = 2;
struct DirEntry {
  std::atomic<int> state{kDirFree};
  char path[PATH_MAX];
};
std::array<DirEntry, kTableSize> dirTable{};

int registerChild(pid_t pid) {
  for (int i = 0; i < kTableSize; ++i) {
    pid_t none = 0;
    if (childTable[std::size_t(i)].compare_exchange_strong(none, pid)) return i;
  }
  return -1;
}

void unregisterChild(int slot) {
  if (slot >= 0) childTable[std::size_t(slot)].store(0);
}

int registerDir(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTableSize; ++i) {
    DirEntry& d = dirTable[std::size_t(i)];
    int free = kDirFree;
    if (!d.state.compare_exchange_strong(free, kDirWriting)) continue;
    std::memcpy(d.path, path.c_str(), path.size() + 1);
    d.state.store(kDirListed);
    return i;
  }
  return -1;
}

void unregisterDir(int slot) {
  if (slot >= 0) dirTable[std::size_t(slot)].state.store(kDirFree);
}

// Removes the directory tree `name` (relative to `dirFd`) with system calls only, as a signal
// handler may. Nesting beyond a few levels is left in place.
void removeTree(int dirFd, const char* name, int depth) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      bool removed = false;
      for (long off = 0; off < n;) {
        struct Dirent64 {
          std::uint64_t ino;
          std::int64_t off;
          unsigned short reclen;
          unsigned char type;
          char name[1];
        };
        const auto* e = reinterpret_cast<const Dirent64*>(buf + off);
        off += e->reclen;
        const char* entry = e->name;
        if (entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0'))) continue;
        if (::unlinkat(fd, entry, 0) == 0) {
          removed = true;
        } else if (errno == EISDIR && depth < 4) {
          removeTree(fd, entry, depth + 1);
          removed = true;
        }
      }
      // Removing entries while reading may skip some: read again from the start.
      if (removed) ::lseek(fd, 0, SEEK_SET);
      else break;
    }
    ::close(fd);
  }
  ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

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
    return Fail(ErrorCode::kNotFound, fmt::format("{}: executable file not found", quoted));
  }
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = JoinPath(dir, name);
    if (isExecutableFile(candidate)) {
      if (dir.front() != '/') {
        return Fail(ErrorCode::kNotFound,
                    fmt::format("{}: cannot run executable found relative to current directory", quoted));
      }
      return candidate;
    }
    start = end + 1;
  }
  return Fail(ErrorCode::kNotFound, fmt::format("{}: executable file not found in $PATH", quoted));
}

Result<Child> Start(std::string_view program, const std::vector<std::string>& args, RunOptions opts) {
  std::string path(program);
  if (program.find('/') == std::string_view::npos) {
    auto found = LookPath(program);
    if (!found) return Fail(found.error());
    path = *found;
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(path.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Fd readEnd, writeEnd;
  if (opts.captureStdout) {
    int p[2];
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

  // The interrupting signals stay blocked from the spawn until the child is listed, so that a
  // handler calling StopExternalWork never misses it; the child starts with the old mask.
  SignalBlock block;
  SpawnAttr attr;
  posix_spawnattr_setsigmask(&attr.a, &block.old);
  posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions.fa, &attr.a, argv.data(), environ);
  writeEnd.reset();
  if (rc != 0) return Fail(Error::FromErrno("fork/exec", path, rc));

  Child child;
  child.pid_ = pid;
  child.slot_ = registerChild(pid);
  child.stdoutFd_ = readEnd.fd;
  readEnd.fd = -1;
  child.path_ = std::move(path);
  return child;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), slot_(std::exchange(o.slot_, -1)), stdoutFd_(std::exchange(o.stdoutFd_, -1)),
      path_(std::move(o.path_)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    Child old(std::move(*this));
    pid_ = std::exchange(o.pid_, -1);
    slot_ = std::exchange(o.slot_, -1);
    stdoutFd_ = std::exchange(o.stdoutFd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

Child::~Child() {
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  unregisterChild(slot_);
}

Result<RunOutput> Child::Wait() {
  if (pid_ <= 0) return Fail(ErrorCode::kProcess, "wait: no child");
  RunOutput out;
  if (stdoutFd_ >= 0) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
      if (n > 0) {
        out.stdoutText.append(buf, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(stdoutFd_);
    stdoutFd_ = -1;
  }

  // Wait without reaping, take the child off the list, then reap: its pid is never reused
  // while it is listed.
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return Fail(Error::FromErrno("wait", path_, errno));
  }
  unregisterChild(slot_);
  slot_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      return Fail(Error::FromErrno("wait", path_, errno));
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0) return Fail(ErrorCode::kProcess, fmt::format("exit status {}", WEXITSTATUS(status)));
    return out;
  }
  if (WIFSIGNALED(status)) return Fail(ErrorCode::kProcess, fmt::format("signal: {}", WTERMSIG(status)));
  return Fail(ErrorCode::kProcess, fmt::format("exit status {}", status));
}

Result<RunOutput> Run(std::string_view program, const std::vector<std::string>& args, RunOptions opts) {
  auto child = Start(program, args, opts);
  if (!child) return Fail(child.error());
  return child->Wait();
}

std::string SafeMediaPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  if (path.front() == '-' || path.find(':') != std::string_view::npos) return "./" + std::string(path);
  return std::string(path);
}

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  if (t == nullptr || *t == '\0') return "/tmp";
  if (*t == '/') return t;
  // A relative TMPDIR is taken from the working directory, so that every temporary path handed
  // to a child starts with "/" (never read as an option or a protocol address).
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return "/tmp";
  return JoinPath(cwd.string(), t);
}

Result<TempDir> TempDir::Make(std::string_view prefix) {
  std::string tmpl = JoinPath(TempRoot(), std::string(prefix) + "XXXXXX");
  SignalBlock block;
  if (::mkdtemp(tmpl.data()) == nullptr) return Fail(Error::FromErrno("mkdtemp", tmpl, errno));
  const int slot = registerDir(tmpl);
  return TempDir(std::move(tmpl), slot);
}

TempDir& TempDir::operator=(TempDir&& o) noexcept {
  if (this != &o) {
    TempDir old(std::move(*this));
    path_ = std::move(o.path_);
    slot_ = o.slot_;
    o.path_.clear();
    o.slot_ = -1;
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  unregisterDir(slot_);
}

}  // namespace tamrix::media::detail

namespace tamrix::media {

void StopExternalWork() noexcept {
  using namespace detail;
  bool any = false;
  for (auto& c : childTable) {
    const pid_t pid = c.load();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      any = true;
    }
  }
  // A second for the children to end on their own, then SIGKILL.
  for (int tick = 0; any && tick < 100; ++tick) {
    any = false;
    for (auto& c : childTable) {
      const pid_t pid = c.load();
      if (pid <= 0) continue;
      int status = 0;
      const pid_t got = ::waitpid(pid, &status, WNOHANG);
      if (got == pid || (got < 0 && errno == ECHILD)) {
        c.store(0);
      } else {
        any = true;
      }
    }
    if (any) {
      struct timespec ten = {0, 10'000'000};
      ::nanosleep(&ten, nullptr);
    }
  }
  for (auto& c : childTable) {
    const pid_t pid = c.load();
    if (pid <= 0) continue;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    c.store(0);
  }
  for (auto& d : dirTable) {
    if (d.state.load() != kDirListed) continue;
    removeTree(AT_FDCWD, d.path, 0);
  }
}

}  // namespace tamrix::media
