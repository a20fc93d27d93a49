// The font finder: font files by name in the system's font directories.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <system_error>
#include <vector>

#include "tamrix/media/text.hpp"

namespace tamrix::media {
namespace {

std::vector<std::string> fontDirs() {
  std::vector<std::string> dirs;
  if (const char* home = std::getenv("HOME"); home && *home) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    dirs.push_back((xdg && *xdg == '/') ? std::string(xdg) + "/fonts" : std::string(home) + "/.local/share/fonts");
    dirs.push_back(std::string(home) + "/.fonts");
  }
  dirs.emplace_back("/usr/local/share/fonts");
  dirs.emplace_back("/usr/share/fonts");
  return dirs;
}

// The files under the font directories, listed once per process on first use: directory by
// directory, sorted within each. Every look-up of a bare font name (SetFont without names asks
// for each default file it lacks, on every call) then searches this list instead of the disk.
const std::vector<std::string>& fontFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> all;
    namespace fs = std::filesystem;
    for (const std::string& dir : fontDirs()) {
      std::vector<std::string> found;
      std::error_code ec;
      fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec)) found.push_back(it->path().string());
      }
      std::sort(found.begin(), found.end());
      all.insert(all.end(), found.begin(), found.end());
    }
    return all;
  }();
  return files;
}

}  // namespace

Result<std::string> FindFont(std::string_view name) {
  if (name.empty()) return Fail(ErrorCode::kNotFound, "font not found: ");
  for (const std::string& path : fontFiles()) {
    if (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') {
      return path;
    }
  }
  return Fail(ErrorCode::kNotFound, fmt::format("font not found: {}", name));
}

}  // namespace tamrix::media
