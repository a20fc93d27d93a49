// The code readers of detail/code_reader.hpp for the tool, defined here so that the tool does
// not link the library's own (and with it the platform reader): each forwards to the module
// loaded at the first call, found at a fixed place relative to the executable. A module that
// cannot be loaded ends the program with the loader's message.
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tamrix/media/cmd/tamrix/codes/code_reader_table.hpp"

namespace tamrix::cli::codes {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tamrix: cannot load the code reader: %s\n", what.c_str());
  std::exit(1);
}

// The name the program was started by, from the auxiliary vector; null without one.
const char* startName() {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): getauxval gives the name's address as an integer
  return reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
}

// The module's path: TAMRIX_CODE_READER_MODULE, relative to the directory of the executable
// (from /proc, or else the name the program was started by).
std::string modulePath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir;
  if (n > 0) {
    dir.assign(self, std::size_t(n));
  } else if (const char* name = startName(); name != nullptr) {
    dir = name;
  }
  dir.erase(dir.rfind('/') + 1);  // npos + 1: no directory part, the working directory
  return (dir.empty() ? std::string("./") : dir) + TAMRIX_CODE_READER_MODULE;
}

const CodeReaderTable& load() {
  const std::string path = modulePath();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) fail(::dlerror());
  const auto entry = reinterpret_cast<CodeReaderEntry>(::dlsym(handle, kCodeReaderEntry));
  if (entry == nullptr) fail(path + ": no " + kCodeReaderEntry);
  const CodeReaderTable* table = entry(&media::detail::ThresholdRow);
  if (table == nullptr || table->size != sizeof(CodeReaderTable))
    fail(path + ": built for another version of the tool");
  return *table;  // the module stays loaded until the program ends
}

const CodeReaderTable& table() {
  static const CodeReaderTable& t = load();
  return t;
}

}  // namespace
}  // namespace tamrix::cli::codes

namespace tamrix::media::detail {

using cli::codes::table;

Result<std::string> ReadQRCode(std::span<const std::uint8_t> lum, int width, int height) {
  return table().readQRCode(lum, width, height);
}

std::vector<int> ScanRows(int height) { return table().scanRows(height); }

Result<std::string> ReadLinear(std::span<const std::uint8_t> lum, int width, int height, LinearFamily family) {
  return table().readLinear(lum, width, height, family);
}

Result<CodeRead> ReadLinearCode(std::span<const std::uint8_t> lum, int width, int height, LinearFamily family) {
  return table().readLinearCode(lum, width, height, family);
}

std::vector<CodeRead> ReadQRCodes(std::span<const std::uint8_t> lum, int width, int height) {
  return table().readQRCodes(lum, width, height);
}

std::vector<CodeRead> ReadThresholdedRows(std::span<const std::uint8_t> bw, int width, int height) {
  return table().readThresholdedRows(bw, width, height);
}

std::vector<CodeRead> ReadFullSearch(std::span<const std::uint8_t> lum, int width, int height, int maxCodes) {
  return table().readFullSearch(lum, width, height, maxCodes);
}

}  // namespace tamrix::media::detail
