// Must NOT compile under -Werror=unused-result: the result of Save is dropped.
#include "tamrix/media/canvas.hpp"

int main() {
  const auto c = tamrix::media::New(2, 2, "#fff");
  tamrix::media::Save(c, "/tmp/dropped.png");
  return 0;
}
