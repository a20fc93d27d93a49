// A registration outside the namespace that declares the class must not compile, and say why.
#include "tamrix/cast/cast.hpp"

namespace app {
struct Order {
  int N = 0;
};
}  // namespace app

namespace other {
using app::Order;
TAMRIX_CAST_STRUCT(Order, TAMRIX_FIELD(N))
}  // namespace other

int main() { return 0; }
