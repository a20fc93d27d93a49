// Helpers of the tool's end-to-end tests: running the built tool as a child process, a
// scratch directory, and writing and reading the headers of small image files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace tamrix::cli::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs `program` with `args` in directory `cwd`, standard input empty, and collects both
// output streams and the exit status. `env` entries ("NAME=value") replace or add variables
// of this process's environment for the child.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                            const std::vector<std::string>& env = {}) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvStore.size() + 1);
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore = env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& o : env) replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envStore.push_back(entry);
  }
  std::vector<char*> envp;
  envp.reserve(envStore.size() + 1);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult r;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, std::size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string tmpl = base + "/tamrix-cli-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace detail {

inline void putBE32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

inline void chunk(std::string& png, const char* kind, const std::string& data) {
  putBE32(png, std::uint32_t(data.size()));
  std::string body = std::string(kind, 4) + data;
  png += body;
  putBE32(png, std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace detail

struct RGBA {
  std::uint8_t r, g, b, a;
};

// PNG bytes (8-bit RGBA) of a width x height image whose pixels `pixel(x, y)` gives.
inline std::string MakePng(int width, int height, const std::function<RGBA(int, int)>& pixel) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      RGBA p = pixel(x, y);
      raw += char(p.r);
      raw += char(p.g);
      raw += char(p.b);
      raw += char(p.a);
    }
  }
  std::string z(compressBound(uLong(raw.size())), '\0');
  uLongf zSize = uLongf(z.size());
  compress(reinterpret_cast<Bytef*>(z.data()), &zSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(zSize);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  detail::putBE32(ihdr, std::uint32_t(width));
  detail::putBE32(ihdr, std::uint32_t(height));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  detail::chunk(png, "IHDR", ihdr);
  detail::chunk(png, "IDAT", z);
  detail::chunk(png, "IEND", "");
  return png;
}

struct ImageInfo {
  std::string format;  // "png" or "jpeg"
  int width = 0;
  int height = 0;
};

// The format and size that a PNG or JPEG file declares, or nullopt for anything else.
inline std::optional<ImageInfo> ReadImageInfo(const std::string& path) {
  std::string d = ReadFile(path);
  auto u8 = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(d[i])); };
  if (d.size() >= 24 && d.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && d.compare(12, 4, "IHDR") == 0) {
    auto be32 = [&](std::size_t i) { return int((u8(i) << 24) | (u8(i + 1) << 16) | (u8(i + 2) << 8) | u8(i + 3)); };
    return ImageInfo{"png", be32(16), be32(20)};
  }
  if (d.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
    std::size_t i = 2;
    while (i + 9 < d.size() && u8(i) == 0xFF) {
      unsigned marker = u8(i + 1);
      std::size_t len = (u8(i + 2) << 8) | u8(i + 3);
      if (marker >= 0xC0 && marker <= 0xC3) {
        return ImageInfo{"jpeg", int((u8(i + 7) << 8) | u8(i + 8)), int((u8(i + 5) << 8) | u8(i + 6))};
      }
      i += 2 + len;
    }
  }
  return std::nullopt;
}

}  // namespace tamrix::cli::testing
