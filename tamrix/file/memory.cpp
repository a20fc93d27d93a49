#include "tamrix/file/memory.hpp"

#include <pthread.h>

#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "tamrix/file/archive.hpp"
#include "tamrix/file/file.hpp"

namespace tamrix::file {
namespace {

// A reader-writer lock that lets a waiting writer in before readers that come after it: with
// the system's default, which lets readers in as long as any reader holds the lock, threads
// looking files up back to back keep a thread that adds or removes an entry waiting for good.
class WriterFirstLock {
 public:
  WriterFirstLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~WriterFirstLock() { pthread_rwlock_destroy(&lock_); }
  WriterFirstLock(const WriterFirstLock&) = delete;
  WriterFirstLock& operator=(const WriterFirstLock&) = delete;

  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }  // NOLINT(readability-identifier-naming): the SharedMutex names
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }  // NOLINT(readability-identifier-naming)

 private:
  pthread_rwlock_t lock_;
};

// The process-wide overlay tables. Built on first use so that they are ready whenever a
// static initialiser elsewhere already reads files.
struct Overlay {
  WriterFirstLock memFilesLock;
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
  // Gives "/a" for "/a/b", "/" for "/a", and "." for a name without a slash.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return abs.substr(0, slash);
}

}  // namespace

Bytes MemFile::GetData() const {
  if (Compressed && !Data.empty()) {
    auto out = Decompress(Data, "gzip");
    // Data that fails to unpack gives empty bytes, without the part unpacked before the failure.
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
