// A reader-writer lock that lets a waiting writer in before readers that come after it: with
// the system's default (std::shared_mutex), which lets readers in as long as any reader holds
// the lock, threads reading back to back keep a writer waiting for good.
#pragma once

#include <pthread.h>

namespace tamrix::media::detail {

// Meets the SharedMutex requirements (std::unique_lock, std::shared_lock).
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
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }  // NOLINT(readability-identifier-naming): SharedMutex
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }  // NOLINT(readability-identifier-naming)

 private:
  pthread_rwlock_t lock_;
};

}  // namespace tamrix::media::detail
