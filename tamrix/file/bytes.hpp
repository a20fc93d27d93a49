// Bytes: the owned byte buffer in which the file library hands out file contents.
#pragma once

#include <cstdint>
#include <vector>

namespace tamrix::file {

using Bytes = std::vector<std::uint8_t>;

}  // namespace tamrix::file
