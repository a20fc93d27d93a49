// The file library: file testing, reading and creation. Reads look first in the in-memory
// overlay (file/memory.hpp), then on the file system.
//
//   // given: int defaults();
//   auto bytes = tamrix::file::ReadBytes("conf/app.json");
//   if (!bytes && bytes.error().code() == tamrix::ErrorCode::kNotFound) return defaults();
//   auto out = tamrix::file::Create("out/app.json");  // makes out/ first
//   if (out) { auto written = out->Write(*bytes); }
//
// System errors read like "open /x/y: no such file or directory" or "read /dir: is a
// directory" and keep errno in sysErrno(); their code is kNotFound for ENOENT and kIo for
// every other errno. A name holding a NUL byte exists nowhere and fails to open with
// "invalid argument" (kIo, EINVAL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tamrix/error/error.hpp"
#include "tamrix/file/bytes.hpp"
#include "tamrix/file/memory.hpp"

namespace tamrix::file {

// An open file descriptor with its name, closed when the File goes away.
class File {
 public:
  File() = default;
  // Takes ownership of `fd`; `name` is used in error messages.
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Writes all of `data`, retrying short writes. Error "write <name>: <reason>".
  Result<void> Write(std::span<const std::uint8_t> data);
  // Reads up to data.size() bytes; 0 at the end of the file. Error "read <name>: <reason>".
  Result<std::size_t> Read(std::span<std::uint8_t> data);
  // Closes the descriptor. Error "close <name>: <reason>".
  Result<void> Close();
  // Gives up ownership of the descriptor and returns it.
  int Release();

 private:
  int fd_ = -1;
  std::string name_;
};

// `filename` made absolute: names starting with "/" unchanged (not cleaned); any other name,
// the empty one included, joined to the working directory and cleaned. If the working
// directory cannot be found, the name is returned unchanged.
std::string GetAbsFilename(std::string_view filename);

// True if the name is in the overlay or the file system knows it (following symbolic links;
// directories count). Never fails.
bool Exists(std::string_view filename);

// The whole content: the overlay entry's unpacked data, else the file's bytes, else the
// system's error unchanged.
Result<Bytes> ReadBytes(std::string_view filename);

// Where ReadBytesInto puts the content: Room(n, kept) returns at least n writable bytes whose
// first `kept` hold what was put in the room before (a buffer that grows keeps them).
class ReadBuffer {
 public:
  virtual std::span<std::uint8_t> Room(std::size_t n, std::size_t kept) = 0;

 protected:
  ~ReadBuffer() = default;
};
// ReadBytes into a buffer of the caller's (an overlay entry's unpacked data is copied in):
// the size of the content, at the start of the last room given, or ReadBytes' errors.
Result<std::size_t> ReadBytesInto(std::string_view filename, ReadBuffer& buf);

// Makes every missing directory before the last "/" of `filename` (0755 before the umask).
// Errors are ignored; a real problem shows up when the file is opened.
void EnsureParentDir(std::string_view filename);

// EnsureParentDir, then opens the file for reading and writing, created if missing
// (0666 before the umask) and truncated if present. Error "open <name>: <reason>".
Result<File> Create(std::string_view filename);

// Opens the file like Create, without making parent directories.
Result<File> OpenTruncate(std::string_view filename);

}  // namespace tamrix::file
