// The font registry: LoadFonts and the faces of registered fonts over the process-wide table of
// parsed fonts.
#include <ft2build.h>
#include FT_TRUETYPE_IDS_H

#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamrix/media/base/writer_first_lock.hpp"
#include "tamrix/media/text.hpp"
#include "tamrix/media/text/font.hpp"
#include "tamrix/media/text/registry.hpp"
#include "tamrix/strings/ascii.hpp"
#include "tamrix/strings/space.hpp"

namespace tamrix::media {
namespace {

using detail::collectionOffsets;
using detail::FontBytes;
using detail::FtLibrary;
using detail::ftLibrary;
using detail::isCollection;
using detail::NameRecord;
using detail::nameRecords;
using detail::ParsedFont;
using detail::readName;
using detail::validFont;

// The fonts of SetFont without names, as resolved at one registry generation.
struct DefaultFonts {
  std::uint64_t generation = 0;
  std::vector<std::shared_ptr<ParsedFont>> fonts;
};

struct Registry {
  // Guards the three tables; a LoadFonts waiting to register goes before later lookups.
  detail::WriterFirstLock fontLock;
  std::unordered_map<std::string, std::shared_ptr<ParsedFont>> fontCache;
  std::unordered_map<std::string, bool> loaded;
  // The first font each loaded path text gave, for SetFont without names.
  std::unordered_map<std::string, std::shared_ptr<ParsedFont>> firstFont;
  // Counts the changes of the tables (made under the write lock), so that the resolution of
  // SetFont without names is made once and kept until the tables change.
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::shared_ptr<const DefaultFonts>> defaults;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Registers `f` under its full, family and typographic family names. The caller holds the
// write lock; `buf` is scratch space reused across calls.
void cacheFont(std::string& buf, const std::shared_ptr<ParsedFont>& f) {
  Registry& reg = registry();
  const std::vector<NameRecord> records = nameRecords(FontBytes{f->data->bytes()}, f->dirOffset);
  for (std::uint16_t id : {TT_NAME_ID_FULL_NAME, TT_NAME_ID_FONT_FAMILY, TT_NAME_ID_TYPOGRAPHIC_FAMILY}) {
    // An empty record is passed over; one of white space only is registered trimmed, as "".
    if (!readName(records, id, buf) || buf.empty()) continue;
    reg.fontCache.insert_or_assign(std::string(strings::trimSpace(buf)), f);
  }
}

// The running system's default font files, family after family, listed once.
const std::vector<std::string>& defaultPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> all;
    const FontFileTable& table = defaultFontFiles();
    if (auto it = table.find(std::string(currentSystem())); it != table.end()) {
      for (const auto& [family, files] : it->second) all.insert(all.end(), files.begin(), files.end());
    }
    return all;
  }();
  return paths;
}

// The registered fonts of the running system's default "sans-serif" files, in the table's
// order: resolved under the read lock once per registry generation.
std::vector<std::shared_ptr<ParsedFont>> defaultSansFonts() {
  Registry& reg = registry();
  std::shared_ptr<const DefaultFonts> kept = reg.defaults.load(std::memory_order_acquire);
  if (kept && kept->generation == reg.generation.load(std::memory_order_acquire)) return kept->fonts;
  auto made = std::make_shared<DefaultFonts>();
  {
    std::shared_lock lock(reg.fontLock);
    made->generation = reg.generation.load(std::memory_order_relaxed);
    const FontFileTable& table = defaultFontFiles();
    if (auto sys = table.find(std::string(currentSystem())); sys != table.end()) {
      if (auto fam = sys->second.find("sans-serif"); fam != sys->second.end()) {
        for (const std::string& file : fam->second) {
          if (auto it = reg.firstFont.find(file); it != reg.firstFont.end()) made->fonts.push_back(it->second);
        }
      }
    }
  }
  reg.defaults.store(made, std::memory_order_release);
  return made->fonts;
}

}  // namespace

void LoadFonts(const std::vector<std::string>& given) {
  const std::vector<std::string>* paths = given.empty() ? &defaultPaths() : &given;

  Registry& reg = registry();
  const std::shared_ptr<FtLibrary> lib = ftLibrary();
  std::string buf;  // scratch for the name reads of this call
  for (const std::string& p : *paths) {
    {
      std::shared_lock lock(reg.fontLock);
      if (reg.loaded.contains(p)) continue;
    }
    std::string full = p;
    if (!p.starts_with('/')) {
      if (auto found = FindFont(p)) full = std::move(*found);
    }
    auto read = detail::FontData::Open(full);
    if (!read) continue;
    const std::shared_ptr<const detail::FontData> data = std::move(*read);

    // Where the fonts of the file start: every font of a collection, or the one font (the
    // first of a collection given under another name).
    const FontBytes fb{data->bytes()};
    std::vector<std::pair<long, std::size_t>> fonts;
    const std::vector<std::size_t> members = collectionOffsets(fb);
    if (strings::endsWithNoCase(full, ".ttc") && isCollection(fb)) {
      for (std::size_t i = 0; i < members.size(); ++i) fonts.emplace_back(long(i), members[i]);
    } else if (isCollection(fb)) {
      if (!members.empty()) fonts.emplace_back(0, members[0]);
    } else {
      fonts.emplace_back(0, 0);
    }

    std::unique_lock lock(reg.fontLock);
    std::shared_ptr<ParsedFont> first;
    for (const auto& [index, offset] : fonts) {
      if (!validFont(fb, offset)) continue;  // a broken member does not stop the others
      auto f = std::make_shared<ParsedFont>();
      f->lib = lib;
      f->data = data;
      f->index = index;
      f->dirOffset = offset;
      cacheFont(buf, f);
      if (!first) first = f;
    }
    reg.loaded[p] = true;
    if (first) reg.firstFont[p] = first;
    reg.generation.fetch_add(1, std::memory_order_release);
  }
}

namespace detail {

Result<std::shared_ptr<CompositeFace>> RegisteredFace(double size, const std::vector<std::string>& names) {
  if (names.empty()) LoadFonts();
  auto face = std::make_shared<CompositeFace>();
  face->Names = names;
  // 26.6 pixels; kept within what a 26.6 value can hold.
  const double want = 0.5 + size * 72 * 64 / 72;
  Fixed scale = 1;  // also for sizes below 1/64 pixel and NaN
  if (want >= 2147483647.0) {
    scale = Fixed(2147483647);
  } else if (want > 1) {
    scale = Fixed(want);
  }
  auto add = [&](const std::shared_ptr<ParsedFont>& f) {
    auto sf = std::make_shared<ScaledFace>(f, scale);
    if (sf->valid()) face->Faces.push_back(std::move(sf));
  };
  if (names.empty()) {
    for (const std::shared_ptr<ParsedFont>& f : defaultSansFonts()) add(f);
  } else {
    Registry& reg = registry();
    std::shared_lock lock(reg.fontLock);
    for (const std::string& name : names) {
      if (auto it = reg.fontCache.find(name); it != reg.fontCache.end()) add(it->second);
    }
  }
  if (face->Faces.empty())
    return Fail(ErrorCode::kNotFound, fmt::format("no font found for: [{}]", fmt::join(names, " ")));
  return face;
}

}  // namespace detail

}  // namespace tamrix::media
