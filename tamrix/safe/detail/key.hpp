// The per-process key of the safe library.
//
// Filled once, while the program starts, from the system's cryptographic random source
// (getrandom(2), falling back to /dev/urandom). It is internal to the library: never print,
// log or store it.
#pragma once

#include <array>
#include <cstdint>

namespace tamrix::safe::detail {

inline constexpr std::size_t kKeySize = 32;

// The key. Valid from the first use onwards (the library also fills it during start-up).
const std::array<std::uint8_t, kKeySize>& chachaGlobalKey() noexcept;

}  // namespace tamrix::safe::detail
