// A per-thread table in front of a process-wide cache of per-structure-type descriptors
// (the reader's field maps, the writer's member lists), so that the lookups made for every
// structure value read or written take no lock once a thread has met the type.
#pragma once

#include <array>
#include <cstdint>

#include "tamrix/cast/type.hpp"

namespace tamrix::cast::detail {

// The descriptor `lookup(t)` gives for the type `t`, remembered per thread in a small
// direct-mapped table. `lookup` must return references that stay valid for the process.
template <class Desc, const Desc& (*lookup)(const Type*)>
const Desc& recentDescriptor(const Type* t) {
  struct Slot {
    const Type* type = nullptr;
    const Desc* desc = nullptr;
  };
  thread_local std::array<Slot, 64> recent{};
  Slot& slot = recent[(reinterpret_cast<std::uintptr_t>(t) >> 4) & 63];
  if (slot.type != t) slot = Slot{t, &lookup(t)};
  return *slot.desc;
}

}  // namespace tamrix::cast::detail
