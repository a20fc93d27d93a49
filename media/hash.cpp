// Placeholder until the fingerprint lands.
#include "media/hash.hpp"
namespace tamrix::media {
std::uint64_t PHash(const Image&) { return 0; }
std::uint64_t PHash(const Context&) { return 0; }
}  // namespace tamrix::media
