// The safe library: protected in-memory buffers keyed by a per-process secret.
//
//   // given: std::vector<std::uint8_t> secretBytes;
//   auto copy = std::make_shared<tamrix::safe::SafeBuf>();
//   copy->buf = secretBytes;
//   copy->Close();  // zeros the content and the salt, then frees them
//
// Nothing here fails.
//
// At start-up the library fills a 32-byte key from the system's cryptographic random source
// (see safe/detail/key.hpp). The key lives only in this process's memory and differs in every
// run; it is never written out or shown.
#pragma once

#include <cstdint>
#include <vector>

namespace tamrix::safe {

// A protected buffer: its content `buf` and the `salt` it was protected with.
struct SafeBuf {
  std::vector<std::uint8_t> buf;
  std::vector<std::uint8_t> salt;

  // Wipes the content and the salt (overwritten with zeros, then released).
  void Close() noexcept;
};

}  // namespace tamrix::safe
