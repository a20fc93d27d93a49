// Embedded ICC profiles through lcms2: opening one (bounded), its description, and turning the
// pixels it describes into sRGB in place. The conversion uses the perceptual intent without
// black point compensation, as lcms2's own tools do by default.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tamrix/error/error.hpp"
#include "tamrix/media/context.hpp"

namespace tamrix::media::detail {

// What the samples of a decoded picture are, for the conversion.
enum class Samples {
  kContext,      // context pixels: premultiplied colour (grey pictures hold grey in all three)
  kCmyk,         // 4 bytes of ink a pixel, 255 = full ink
  kCmykInverted  // 4 bytes a pixel, 255 = no ink (as Adobe writes CMYK JPEGs)
};

class IccProfile {
 public:
  // Errors: "icc: profile of N bytes is above the limit of ..." (kTooLarge), "icc: invalid
  // profile" (kCorrupt) for bytes lcms2 does not take.
  static Result<IccProfile> Open(std::span<const std::uint8_t> bytes);

  IccProfile(IccProfile&&) noexcept;
  IccProfile& operator=(IccProfile&&) noexcept;
  ~IccProfile();

  // The profile's description (English where it has one), or "" when it has none.
  std::string Description() const;
  // True when the profile can describe samples of this kind (an RGB or grey profile for
  // context pixels, a CMYK profile for CMYK).
  bool Fits(Samples kind) const;

  // Converts every pixel of `dc` from the profile to sRGB in place; CMYK samples come out as
  // opaque context pixels. The profile must fit the samples. Errors: "icc: ..." (kUnsupported)
  // when lcms2 cannot build the conversion.
  Result<void> ToSrgb(Context& dc, Samples kind) const;

 private:
  struct Handle;
  explicit IccProfile(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

// The sRGB profile that lcms2 builds, serialised: what an output that embeds a profile carries.
const std::vector<std::uint8_t>& SrgbProfileBytes();

}  // namespace tamrix::media::detail
