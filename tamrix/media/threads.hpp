// The threads the media library computes on: one process-wide pool of workers that every
// caller's parallel work shares.
//
//   tamrix::media::SetThreads(4);  // the library computes on at most 4 threads in all
//
// A call that spreads its rows (a resize, a blur, a PNG encoding, a streamed pipeline, an
// inspection) uses its caller's thread and the pool's Threads() - 1 workers, which the
// concurrent calls of other threads share: the library never starts threads of its own per
// call, and each call finishes even when every worker is busy with others' work.
//
// Embedding: with N threads of your own calling in (a server with N request threads, a Dask
// worker with N threads), at most N + Threads() - 1 threads compute at once. To keep the
// process on C cores, leave the default (C) when N is small next to C; when N is close to C or
// above it, SetThreads(1) makes every call run on its caller's thread alone, which gives the
// most work per CPU second.
#pragma once

namespace tamrix::media {

// Sizes the pool: `n` threads in all, the caller's included (1: no workers). 0 goes back to
// the default, the processors the process may run on (its CPU affinity). May be called at any
// time; calls already running keep the size they started with.
void SetThreads(unsigned n);

// The size in force for this thread's calls: what SetThreads set (or the default), within
// the ScopedThreads limits that this thread holds.
unsigned Threads();

// A limit for the calls of one thread: while it lives, the calls the constructing thread makes
// use at most `n` threads, its own included (0: no limit; nested limits: the smaller holds).
// The pool itself keeps its size, so one request can run alone while others spread:
//
//   { tamrix::media::ScopedThreads one(1); auto r = tamrix::media::AdjustFile("in.png", "out.jpg", {}); }
class ScopedThreads {
 public:
  explicit ScopedThreads(unsigned n);
  ~ScopedThreads();
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

 private:
  int before_;
};

}  // namespace tamrix::media
