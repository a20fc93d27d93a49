// A registered structure with a member of a type cast has no kind for must not compile, and
// say why.
#include "tamrix/cast/cast.hpp"

namespace app {
struct Wide {
  long double X = 0;
};
TAMRIX_CAST_STRUCT(Wide, TAMRIX_FIELD(X))
}  // namespace app

int main() { return int(tamrix::cast::To<app::Wide>("{}").X); }
