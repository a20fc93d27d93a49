// The in-memory overlay of the file library: files kept by absolute name that reads find
// before the file system.
//
//   // given: tamrix::file::Bytes logoBytes;
//   tamrix::file::AddMemFile("/assets/logo.png", logoBytes);
//   auto canvas = tamrix::media::Load("/assets/logo.png");  // served from memory
//   tamrix::file::RemoveMemFile("/assets/logo.png");
//
// Nothing here fails: damaged compressed content reads as empty.
//
// The overlay is process-wide and guarded by a reader-writer lock: lookups take it shared,
// AddMemFile and RemoveMemFile take it exclusively, so any thread may use it at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tamrix/file/bytes.hpp"
#include "tamrix/safe/safe.hpp"

namespace tamrix::file {

// One file of the overlay.
struct MemFile {
  std::string Name;                               // the name as given when added
  std::string AbsName;                            // the absolute name, the overlay key
  std::chrono::system_clock::time_point ModTime;  // modification time
  bool IsDir = false;                             // directory flag
  bool Compressed = false;                        // Data holds the content gzip-compressed
  std::int64_t Size = 0;                          // size of the content
  Bytes Data;                                     // the content, compressed or not as Compressed says
  std::shared_ptr<safe::SafeBuf> SafeData;        // protected copy of the content; may be empty

  // The content, unpacked when Compressed is set and Data is not empty. Damaged compressed
  // data gives empty content, not an error.
  Bytes GetData() const;
};

// Puts `f` into the overlay under GetAbsFilename(f.AbsName), or of f.Name when AbsName is
// empty, replacing an entry of that name. Name and AbsName are filled in if empty. Returns
// the stored entry.
std::shared_ptr<const MemFile> AddMemFile(MemFile f);

// A convenience: adds a file named `name` holding `content` (stored as given; set
// `compressed` when `content` is gzip data).
std::shared_ptr<const MemFile> AddMemFile(std::string_view name, Bytes content, bool compressed = false);

// Removes the entry of GetAbsFilename(name); true if there was one.
bool RemoveMemFile(std::string_view name);

// The overlay entry of GetAbsFilename(name), or nullptr.
std::shared_ptr<const MemFile> ReadFileFromMemory(std::string_view name);

}  // namespace tamrix::file
