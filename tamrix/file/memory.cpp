#include "tamrix/file/memory.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "tamrix/file/archive.hpp"
#include "tamrix/file/file.hpp"

namespace tamrix::file {
namespace {

// The process-wide overlay tables. Built on first use so that they are ready whenever a
// static initialiser elsewhere already reads files.
struct Overlay {
  std::shared_mutex memFilesLock;
  std::unordered_map<std::string, std::shared_ptr<const MemFile>> memFiles;
  // Kept with the overlay for library users; no operation here reads them. Each directory's
  // entries by absolute name, so that replacing or removing one costs O(log n) of the
  // directory's size under the exclusive lock, not a scan of it.
  std::unordered_map<std::string, std::map<std::string, std::shared_ptr<const MemFile>, std::less<>>> memFilesByDir;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> fileLocks;
};

Overlay& overlay() {
  static Overlay o;
  return o;
}

std::string dirOf(const std::string& abs) {
  const auto slash = abs.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return abs.substr(0, slash);
}

}  // namespace

Bytes MemFile::GetData() const {
  if (Compressed && !Data.empty()) {
    auto out = Decompress(Data, "gzip");
    if (!out) return {};
    return std::move(*out);
  }
  return Data;
}

std::shared_ptr<const MemFile> AddMemFile(MemFile f) {
  if (f.Name.empty()) f.Name = f.AbsName;
  f.AbsName = GetAbsFilename(f.AbsName.empty() ? f.Name : f.AbsName);
  if (!f.Compressed && f.Size == 0) f.Size = std::int64_t(f.Data.size());
  auto entry = std::make_shared<const MemFile>(std::move(f));
  const std::string dir = dirOf(entry->AbsName);
  auto& o = overlay();
  std::shared_ptr<const MemFile> replaced;  // freed after the lock is released
  std::unique_lock lock(o.memFilesLock);
  auto& slot = o.memFiles[entry->AbsName];
  o.memFilesByDir[dir].insert_or_assign(entry->AbsName, entry);
  replaced = std::exchange(slot, entry);
  lock.unlock();
  return entry;
}

std::shared_ptr<const MemFile> AddMemFile(std::string_view name, Bytes content, bool compressed) {
  MemFile f;
  f.Name = std::string(name);
  f.ModTime = std::chrono::system_clock::now();
  f.Compressed = compressed;
  f.Data = std::move(content);
  return AddMemFile(std::move(f));
}

bool RemoveMemFile(std::string_view name) {
  const std::string abs = GetAbsFilename(name);
  const std::string dirName = dirOf(abs);
  auto& o = overlay();
  std::shared_ptr<const MemFile> removed;  // freed after the lock is released
  std::unique_lock lock(o.memFilesLock);
  auto it = o.memFiles.find(abs);
  if (it == o.memFiles.end()) return false;
  if (auto dir = o.memFilesByDir.find(dirName); dir != o.memFilesByDir.end()) {
    dir->second.erase(abs);
    if (dir->second.empty()) o.memFilesByDir.erase(dir);
  }
  removed = std::move(it->second);
  o.memFiles.erase(it);
  lock.unlock();
  return true;
}

std::shared_ptr<const MemFile> ReadFileFromMemory(std::string_view name) {
  const std::string abs = GetAbsFilename(name);
  auto& o = overlay();
  std::shared_lock lock(o.memFilesLock);
  auto it = o.memFiles.find(abs);
  if (it == o.memFiles.end()) return nullptr;
  return it->second;
}

}  // namespace tamrix::file
