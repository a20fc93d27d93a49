/*
 * Opens embedded ICC profiles with lcms2 and rewrites pixels from them to sRGB in place. Open
 * gives each profile its own lcms2 context, with capped allocations and a silent error handler,
 * and Handle keeps the two together. ToSrgb sends grey profiles through a table of 256 levels and
 * the others through lcms2 row by row. It tests the colour space for grey alone, so callers ask
 * Fits first. SrgbProfileBytes stands apart and works in lcms2's default context.
 */
#include "tamrix/media/photo/icc.hpp"

#include <fmt/format.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/core/pixels.hpp"
#include "tamrix/media/photo/metadata.hpp"

namespace tamrix::media::detail {
namespace {

static_assert(Context::kB == 0 && Context::kG == 1 && Context::kR == 2 && Context::kA == 3,
              "the lcms2 formats below name the context's byte order");

struct ProfileClose {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileClose>;

struct TransformDelete {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using TransformPtr = std::unique_ptr<void, TransformDelete>;

// lcms2 reports through a context's error handler; ours stays silent (libraries never print).
void quiet(cmsContext, cmsUInt32Number, const char*) {}

// lcms2 allocates a table as large as a profile's tag declares before it reads the table, so
// 500 bytes of profile can take 256 MiB. No allocation of ours is allowed above this: a
// profile holds no table larger than its own limit (kMaxProfileBytes), and lcms2's
// precalculated transforms stay well below it.
constexpr cmsUInt32Number kMaxLcmsBlock = cmsUInt32Number(16) << 20;

// A null return is how lcms2 learns that an allocation failed, so an oversized table ends in an
// ordinary lcms2 error. A block of exactly 16 MiB still passes.
void* boundedMalloc(cmsContext, cmsUInt32Number size) { return size > kMaxLcmsBlock ? nullptr : std::malloc(size); }
void boundedFree(cmsContext, void* p) { std::free(p); }
void* boundedRealloc(cmsContext, void* p, cmsUInt32Number size) {
  return size > kMaxLcmsBlock ? nullptr : std::realloc(p, size);
}

// The three null entries are the optional zeroing, array and duplicating allocators. lcms2 fills
// them with defaults that call the malloc above, so the cap holds for them too.
const cmsPluginMemHandler kBoundedMemory = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
                                            boundedMalloc,
                                            boundedFree,
                                            boundedRealloc,
                                            nullptr,
                                            nullptr,
                                            nullptr};

struct LcmsContext {
  // lcms2 takes its plugins through a non-const pointer but only reads them.
  cmsContext ctx = cmsCreateContext(const_cast<cmsPluginMemHandler*>(&kBoundedMemory), nullptr);
  // Creation can fail and leave ctx null; Open checks for that before it uses the context.
  LcmsContext() {
    if (ctx != nullptr) cmsSetLogErrorHandlerTHR(ctx, quiet);
  }
  ~LcmsContext() {
    if (ctx != nullptr) cmsDeleteContext(ctx);
  }
  // The destructor deletes the context, so a copy would delete it a second time.
  LcmsContext(const LcmsContext&) = delete;
  LcmsContext& operator=(const LcmsContext&) = delete;
};

Result<TransformPtr> makeTransform(cmsContext ctx, cmsHPROFILE from, cmsUInt32Number inFormat,
                                   cmsUInt32Number outFormat, cmsUInt32Number flags) {
  // The sRGB profile is needed only while the transform is built: lcms2 lets it be closed
  // afterwards, which happens on return.
  ProfilePtr srgb(cmsCreate_sRGBProfileTHR(ctx));
  if (!srgb) return Fail(ErrorCode::kUnsupported, "icc: cannot build the sRGB profile");
  // One transform serves all the callbacks of rowsToSrgb, so lcms2's one-pixel cache is turned off
  // and no result is carried from one pixel to the next.
  TransformPtr t(cmsCreateTransformTHR(ctx, from, inFormat, srgb.get(), outFormat, INTENT_PERCEPTUAL,
                                       flags | cmsFLAGS_NOCACHE));
  if (!t) return Fail(ErrorCode::kUnsupported, "icc: cannot convert from this profile to sRGB");
  return t;
}

// Grey pictures: a table of the 256 levels, applied to the green channel of every pixel.
void greyToSrgb(Context& dc, void* transform) {
  std::array<std::uint8_t, 256> levels{};
  std::array<std::uint8_t, std::size_t{256} * 4> rgb{};
  for (int i = 0; i < 256; ++i) levels[std::size_t(i)] = std::uint8_t(i);
  // Each level yields four bytes, so level 100 has its blue, green and red at rgb[400] to
  // rgb[402]. The fourth byte is not used.
  cmsDoTransform(transform, levels.data(), rgb.data(), 256);
  auto px = dc.writePixels();
  for (int y = 0; y < px.height(); ++y) {
    std::uint8_t* p = px.row(y);
    for (int x = 0; x < px.width(); ++x, p += 4) {
      const unsigned a = p[Context::kA];
      // The table is indexed by plain grey, so a translucent pixel's alpha is divided out before
      // the lookup and multiplied back into the three results. Alpha itself stays as it was.
      const std::uint8_t* c = &rgb[std::size_t(a == 255 ? p[Context::kG] : Unpremul(p[Context::kG], a)) * 4];
      p[Context::kB] = a == 255 ? c[0] : Premul(c[0], a);
      p[Context::kG] = a == 255 ? c[1] : Premul(c[1], a);
      p[Context::kR] = a == 255 ? c[2] : Premul(c[2], a);
    }
  }
}

void rowsToSrgb(Context& dc, void* transform, bool cmyk) {
  auto px = dc.writePixels();
  const int w = px.width();
  ParallelFor(px.height(), std::size_t(px.height()) * std::size_t(w) * 8, [&](int begin, int end) {
    // Each callback has its own row buffer, so callbacks share nothing they write to but the
    // picture, where their rows differ.
    std::vector<std::uint8_t> in(std::size_t(w) * 4);
    for (int y = begin; y < end; ++y) {
      std::uint8_t* row = px.row(y);
      // The transform reads from this copy because its output goes over the same row. CMYK and
      // BGRA both take 4 bytes a pixel, so one size fits both.
      std::memcpy(in.data(), row, in.size());
      cmsDoTransform(transform, in.data(), row, cmsUInt32Number(w));
      // For CMYK the transform does not write alpha, and that byte still holds the black sample.
      // Left alone, a pixel without black ink (0) would turn fully transparent.
      if (cmyk)
        for (int x = 0; x < w; ++x) row[std::size_t(x) * 4 + Context::kA] = 255;
    }
  });
}

// True when every pixel is opaque: the conversion then takes lcms2's faster path for 8-bit
// pixels without premultiplied alpha (the same values, as alpha 255 changes nothing).
bool opaque(const Context& dc) {
  const PixelView px = dc.pixels();
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* row = px.row(y);
    for (int x = 0; x < px.width(); ++x)
      if (row[std::size_t(x) * 4 + Context::kA] != 255) return false;
  }
  return true;
}

}  // namespace

struct IccProfile::Handle {
  // The order of the members matters: they are destroyed in reverse, so the profile is closed
  // before the context it was opened in is deleted.
  LcmsContext lcms;
  ProfilePtr profile;
};

IccProfile::IccProfile(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Handle to
// delete it, and the header only declares that type.
IccProfile::IccProfile(IccProfile&&) noexcept = default;
IccProfile& IccProfile::operator=(IccProfile&&) noexcept = default;
IccProfile::~IccProfile() = default;

Result<IccProfile> IccProfile::Open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxProfileBytes) {
    return Fail(ErrorCode::kTooLarge,
                fmt::format("icc: profile of {} bytes is above the limit of {} bytes", bytes.size(), kMaxProfileBytes));
  }
  auto h = std::make_unique<Handle>();
  if (h->lcms.ctx == nullptr) return Fail(ErrorCode::kTooLarge, "icc: out of memory");
  // The limit checked above makes the narrowing of the size lossless. lcms2 copies the block, so
  // the caller's bytes may go away once the profile is open.
  h->profile.reset(cmsOpenProfileFromMemTHR(h->lcms.ctx, bytes.data(), cmsUInt32Number(bytes.size())));
  if (!h->profile) return Fail(ErrorCode::kCorrupt, "icc: invalid profile");
  return IccProfile(std::move(h));
}

std::string IccProfile::Description() const {
  char buf[512];
  // lcms2 cuts a longer text to fit and terminates it, so at most 511 characters come back. The
  // count returned includes the terminator, hence the strlen below.
  const cmsUInt32Number n = cmsGetProfileInfoASCII(h_->profile.get(), cmsInfoDescription, "en", "US", buf,
                                                   cmsUInt32Number(sizeof buf));
  if (n == 0) return {};
  std::string s(buf, std::strlen(buf));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

bool IccProfile::Fits(Samples kind) const {
  const cmsColorSpaceSignature space = cmsGetColorSpace(h_->profile.get());
  if (kind == Samples::kContext) return space == cmsSigRgbData || space == cmsSigGrayData;
  return space == cmsSigCmykData;
}

// The transform is built before any pixel is written, so on an error `dc` still holds its old
// samples.
Result<void> IccProfile::ToSrgb(Context& dc, Samples kind) const {
  cmsContext ctx = h_->lcms.ctx;
  cmsHPROFILE from = h_->profile.get();
  if (kind == Samples::kContext && cmsGetColorSpace(from) == cmsSigGrayData) {
    auto t = makeTransform(ctx, from, TYPE_GRAY_8, TYPE_BGRA_8, 0);
    if (!t) return Fail(std::move(t.error()));
    greyToSrgb(dc, t->get());
    return {};
  }
  const bool cmyk = kind != Samples::kContext;
  // In CMYK samples the fourth byte is ink, not alpha, so the opacity scan is skipped for them.
  const cmsUInt32Number rgba = cmyk || opaque(dc) ? TYPE_BGRA_8 : TYPE_BGRA_8_PREMUL;
  cmsUInt32Number in = rgba;
  if (kind == Samples::kCmyk) in = TYPE_CMYK_8;
  // The reversed format makes lcms2 read 255 as no ink, so the samples need no inverting pass of
  // their own.
  if (kind == Samples::kCmykInverted) in = TYPE_CMYK_8_REV;
  auto t = makeTransform(ctx, from, in, rgba, cmyk ? 0 : cmsFLAGS_COPY_ALPHA);
  if (!t) return Fail(std::move(t.error()));
  rowsToSrgb(dc, t->get(), cmyk);
  return {};
}

const std::vector<std::uint8_t>& SrgbProfileBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out;
    ProfilePtr p(cmsCreate_sRGBProfile());
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only asks for the size; the second one writes the bytes. A
    // failure of either leaves an empty vector, which is then kept for the rest of the process.
    if (!p || !cmsSaveProfileToMem(p.get(), nullptr, &n)) return out;
    out.resize(n);
    if (!cmsSaveProfileToMem(p.get(), out.data(), &n)) out.clear();
    return out;
  }();
  return bytes;
}

}  // namespace tamrix::media::detail
