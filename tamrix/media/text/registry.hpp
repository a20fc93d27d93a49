// The faces of the font registry, for the drawing code that gives a canvas its font (SetFont).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/text.hpp"

namespace tamrix::media::detail {

// A CompositeFace of the named registered fonts at `size` pixels (points at 72 dpi), as SetFont
// describes it: names not registered are passed over; with no names, the running system's
// default "sans-serif" files, loaded first. Fails with "no font found for: [A B]" (kNotFound)
// when no font is found.
Result<std::shared_ptr<CompositeFace>> RegisteredFace(double size, const std::vector<std::string>& names);

}  // namespace tamrix::media::detail
