// Bytes: the owned byte buffer in which the file library hands out file contents.
//
//   tamrix::Result<tamrix::file::Bytes> png = tamrix::file::ReadBytes("in.png");
//   if (png) std::printf("%zu bytes\n", png->size());
#pragma once

#include <cstdint>
#include <vector>

namespace tamrix::file {

using Bytes = std::vector<std::uint8_t>;

}  // namespace tamrix::file
