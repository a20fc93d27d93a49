// The bytes of font files: mapped read-only from disk, or kept from the overlay.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "tamrix/file/file.hpp"
#include "tamrix/file/memory.hpp"
#include "tamrix/media/text/font.hpp"

namespace tamrix::media::detail {

FontData::~FontData() {
  if (map_) ::munmap(const_cast<void*>(map_), view_.size());
}

Result<std::shared_ptr<const FontData>> FontData::Open(const std::string& path) {
  if (auto mem = file::ReadFileFromMemory(path)) return std::make_shared<const FontData>(mem->GetData());
  if (path.find('\0') == std::string::npos) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      void* map = MAP_FAILED;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      }
      ::close(fd);  // the mapping stays valid without the descriptor
      if (map != MAP_FAILED) return std::make_shared<const FontData>(map, std::size_t(st.st_size));
    }
  }
  // Not mappable (a missing file, a directory, a pipe, an empty file...): the file library
  // reads it or gives its error.
  auto read = file::ReadBytes(path);
  if (!read) return Fail(std::move(read.error()));
  return std::make_shared<const FontData>(std::move(*read));
}

}  // namespace tamrix::media::detail
