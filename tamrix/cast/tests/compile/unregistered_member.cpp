// A registered structure with a member of an unregistered class must not compile, and say why.
#include "tamrix/cast/cast.hpp"

namespace app {
struct Inner {
  int N = 0;
};
struct Outer {
  std::vector<Inner> Items;
};
TAMRIX_CAST_STRUCT(Outer, TAMRIX_FIELD(Items))
}  // namespace app

int main() { return int(tamrix::cast::To<app::Outer>("{}").Items.size()); }
