// The pieces of the text code shared by its files: the FreeType library object, the parsed
// font that the registry stores and the scaled faces use, and the reading of font files
// (collections, table directories, name records).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/file/bytes.hpp"

namespace tamrix::media::detail {

// The bytes of one font file, kept for as long as a font refers to them: a read-only mapping
// of a file on disk, or the content of an overlay file (which has no file to map) or of a
// file that cannot be mapped, held in a buffer.
class FontData {
 public:
  // Maps the file at `path` read-only. The overlay is asked first (file::ReadFileFromMemory)
  // and its content kept; a file that is not a non-empty regular file, or whose mapping the
  // system refuses, is read with file::ReadBytes. The errors are those of the file library.
  static Result<std::shared_ptr<const FontData>> Open(const std::string& path);

  explicit FontData(file::Bytes bytes) : owned_(std::move(bytes)), view_(owned_) {}
  FontData(const void* map, std::size_t size) noexcept
      : map_(map), view_(static_cast<const std::uint8_t*>(map), size) {}
  ~FontData();
  FontData(const FontData&) = delete;
  FontData& operator=(const FontData&) = delete;

  std::span<const std::uint8_t> bytes() const noexcept { return view_; }
  // Whether the bytes are a mapping of the file rather than a copy.
  bool mapped() const noexcept { return map_ != nullptr; }

 private:
  const void* map_ = nullptr;  // the mapping, unmapped by the destructor
  file::Bytes owned_;
  std::span<const std::uint8_t> view_;
};

// The FreeType library object. Creating and destroying faces goes through its mutex; every
// parsed font keeps it alive.
struct FtLibrary {
  FT_Library lib = nullptr;
  std::mutex mu;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// One font of a font file: the file's bytes, the font's index in the file and the offset
// of its table directory; these never change once registered. FreeType faces are not
// thread-safe, so the font lends each user a FreeType face of its own (acquire/release): a
// scaled face holds one for its life and uses it without a lock shared with other faces. The
// faces are opened on first use (registering a font only reads its name table) and kept for
// the next user; there are as many as faces of the font were in use at once.
struct ParsedFont {
  std::shared_ptr<FtLibrary> lib;
  std::shared_ptr<const FontData> data;
  long index = 0;
  std::size_t dirOffset = 0;

  ParsedFont() = default;
  ParsedFont(const ParsedFont&) = delete;
  ParsedFont& operator=(const ParsedFont&) = delete;
  ~ParsedFont() {
    if (idle_.empty()) return;
    std::lock_guard lock(lib->mu);
    for (FT_Face f : idle_) FT_Done_Face(f);
  }

  // A FreeType face of this font for the caller alone until it gives it back, or null if
  // FreeType refuses the font.
  FT_Face acquire() {
    {
      std::lock_guard lock(mu_);
      if (openFailed_ || !lib->lib) return nullptr;
      if (!idle_.empty()) {
        FT_Face f = idle_.back();
        idle_.pop_back();
        return f;
      }
    }
    FT_Face f = nullptr;
    std::lock_guard libLock(lib->mu);
    if (FT_New_Memory_Face(lib->lib, data->bytes().data(), FT_Long(data->bytes().size()), index, &f) != 0) {
      std::lock_guard lock(mu_);
      openFailed_ = true;
      return nullptr;
    }
    return f;
  }
  // Takes back a face that acquire gave; its sizes are done with.
  void release(FT_Face f) {
    std::lock_guard lock(mu_);
    idle_.push_back(f);
  }

 private:
  std::mutex mu_;  // guards the two below
  std::vector<FT_Face> idle_;
  bool openFailed_ = false;
};

// The process-wide FreeType library object.
std::shared_ptr<FtLibrary> ftLibrary();

// Big-endian reads with bounds checks over a font file.
struct FontBytes {
  std::span<const std::uint8_t> b;
  bool has(std::size_t at, std::size_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::uint16_t u16(std::size_t at) const { return std::uint16_t(b[at] << 8 | b[at + 1]); }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
  }
};

// Whether the file starts with a collection header.
bool isCollection(FontBytes f);
// The table directory offsets of the fonts of a collection, in index order.
std::vector<std::size_t> collectionOffsets(FontBytes f);
// Whether the font whose table directory starts at `at` can be opened as a face: the
// directory lies inside the file and lists, inside the file, the tables a face cannot do
// without. The full parse waits for the first use of the font.
bool validFont(FontBytes f, std::size_t at);

struct NameRecord {
  std::uint16_t platform, encoding, language, nameId;
  const std::uint8_t* data;
  std::size_t size;
};

// The records of the name table of the font whose directory is at `at`; records whose
// text lies outside the table are left out.
std::vector<NameRecord> nameRecords(FontBytes f, std::size_t at);
// Reads the record `nameId` into `buf` as UTF-8, choosing the best encoding; false if there
// is none.
bool readName(const std::vector<NameRecord>& records, std::uint16_t nameId, std::string& buf);

}  // namespace tamrix::media::detail
