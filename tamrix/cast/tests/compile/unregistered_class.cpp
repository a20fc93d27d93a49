// Converting into a class that was never registered must not compile, and say why.
#include "tamrix/cast/cast.hpp"

namespace app {
struct Plain {
  int N = 0;
};
}  // namespace app

int main() { return tamrix::cast::To<app::Plain>("{}").N; }
