// Converts a few loose values with tamrix::cast and prints them as JSON. Built with CMake here
// and with pkg-config alone by examples/pkgconfig/build.
#include <cstdio>
#include <map>
#include <string>

#include "tamrix/cast/cast.hpp"

int main() {
  std::map<std::string, long long> m{{"n", tamrix::cast::To<long long>(std::string("42"))},
                                     {"t", tamrix::cast::To<long long>(true)}};
  auto json = tamrix::cast::ToJSON(m);
  if (!json) {
    std::fprintf(stderr, "%s\n", json.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", json->c_str());
  return *json == R"({"n":42,"t":1})" ? 0 : 1;
}
