// Builds a small canvas with tamrix::media and writes its size as JSON with tamrix::cast.
#include <cstdio>
#include <map>
#include <string>

#include "tamrix/cast/cast.hpp"
#include "tamrix/media/canvas.hpp"

int main() {
  tamrix::media::Canvas c = tamrix::media::New(5, 2, "#0F0");
  std::map<std::string, int> size{{"height", c.Height()}, {"width", c.Width()}};
  auto json = tamrix::cast::ToJSON(size);
  if (!json) {
    std::fprintf(stderr, "%s\n", json.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", json->c_str());
  return *json == R"({"height":2,"width":5})" ? 0 : 1;
}
