// The control of dropped_save.cpp: the same program looking at the result compiles.
#include "tamrix/media/canvas.hpp"

int main() {
  const auto c = tamrix::media::New(2, 2, "#fff");
  if (auto saved = tamrix::media::Save(c, "/tmp/handled.png"); !saved) return 1;
  // Ignoring a failure on purpose is said out loud.
  (void)tamrix::media::Save(c, "/nonexistent-dir/handled.png");
  return 0;
}
