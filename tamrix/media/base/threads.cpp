/*
 * Passes the public thread settings on to the pool, holding counts above INT_MAX to it, while a
 * ScopedThreads keeps the previous limit and restores it when destroyed.
 */
#include "tamrix/media/threads.hpp"

#include <climits>

#include "tamrix/media/base/parallel.hpp"

namespace tamrix::media {

void SetThreads(unsigned n) { detail::SetThreadCount(n > unsigned(INT_MAX) ? INT_MAX : int(n)); }

unsigned Threads() { return unsigned(detail::ThreadCount()); }

ScopedThreads::ScopedThreads(unsigned n) : before_(detail::LimitThreads(n > unsigned(INT_MAX) ? INT_MAX : int(n))) {}

ScopedThreads::~ScopedThreads() { detail::RestoreThreadLimit(before_); }

}  // namespace tamrix::media
