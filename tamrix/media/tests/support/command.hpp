// Running the outside programs that judge the tests' files (pngcheck, zbarimg, ImageMagick, ...)
// through the shell.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace tamrix::media::test {

// What the shell command line `cmd` prints on standard output, and its status as pclose gives
// it (-1 when it cannot be started). Redirections of standard error belong in `cmd`.
inline std::pair<std::string, int> RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return {out, -1};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return {out, ::pclose(p)};
}

}  // namespace tamrix::media::test
