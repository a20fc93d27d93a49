#include "tamrix/media/inspect.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/base/task_group.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/hash.hpp"
#include "tamrix/media/ops/inspect_rows.hpp"
#include "tamrix/media/stream/band_queue.hpp"

namespace tamrix::media {
namespace {

using detail::BandQueue;
using detail::PixelSource;
using detail::RowSource;

// A band of decoded rows: about this many bytes, within these row counts.
constexpr std::size_t kBandBytes = std::size_t(1) << 20;
constexpr int kMinBandRows = 8, kMaxBandRows = 64;
// The most bands whose fingerprint rows are made (as tasks of the pool) while the caller
// decodes: one keeps up with a JPEG decoder on photos, a second covers slow rows and wide images.
constexpr int kMaxTakers = 2;

PixelSource layoutOf(int width, int height) {
  return PixelSource{nullptr, 0, width, height, Context::kR, Context::kG, Context::kB, Context::kA, true};
}

Result<Inspection> inspectRows(RowSource& src, int colors) {
  const int w = src.width(), h = src.height();
  Inspection out;
  out.Width = w;
  out.Height = h;
  detail::FingerprintRows fingerprint(w, h, layoutOf(w, h));
  detail::PaletteRows palette(w, h);
  if (w <= 0 || h <= 0) {
    if (auto r = src.Finish(); !r) return Fail(std::move(r.error()));
    out.Fingerprint = fingerprint.Finish();
    out.Palette = palette.Finish(colors);
    return out;
  }

  const int bandRows = std::clamp(int(kBandBytes / (std::size_t(w) * 4)), kMinBandRows, kMaxBandRows);
  const std::size_t work = std::size_t(w) * std::size_t(h);
  const int takers = detail::Parallel(work) ? std::min(kMaxTakers, detail::ThreadCount() - 1) : 0;
  BandQueue q(takers > 0 ? takers + 2 : 1, bandRows, w);
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(bandRows));
  auto bandView = [&](int b, int n) {
    PixelSource v = layoutOf(w, n);
    v.data = q.band(b);
    v.stride = q.stride();
    return v;
  };

  // Each decoded band's fingerprint rows are a task of the pool; the decoder takes on queued
  // ones itself when it finds no free band.
  detail::TaskGroup takersGroup;
  Result<void> decoded;
  for (int y = 0; y < h && decoded; y += bandRows) {
    const int n = std::min(bandRows, h - y);
    const int b = takers > 0 ? q.takeFree(takersGroup) : 0;
    for (int i = 0; i < n; ++i) rows[std::size_t(i)] = q.band(b) + std::ptrdiff_t(i) * q.stride();
    decoded = src.Read(std::span(rows).first(std::size_t(n)));
    if (!decoded) break;
    const PixelSource band = bandView(b, n);
    palette.Add(band, y);
    if (takers > 0) {
      takersGroup.Run([&, b, y, n] {
        fingerprint.Add(bandView(b, n), y);
        q.giveBack(b);
      });
    } else {
      fingerprint.Add(band, y);
    }
  }
  if (decoded) decoded = src.Finish();
  takersGroup.Wait();
  if (!decoded) return Fail(std::move(decoded.error()));

  out.Fingerprint = fingerprint.Finish();
  out.Palette = palette.Finish(colors);
  return out;
}

}  // namespace

Result<Inspection> Inspect(std::span<const std::uint8_t> data, int colors) {
  auto src = detail::OpenRows(data);
  auto r = src ? inspectRows(**src, colors) : Result<Inspection>(std::unexpect, std::move(src.error()));
  if (!r) return Fail(r.error().code(), "decode image failed: " + r.error().message());
  return r;
}

Result<Inspection> Inspect(std::string_view path, int colors) {
  auto bytes = detail::ReadImageFile(path);
  if (!bytes) return Fail(std::move(bytes.error()));
  return Inspect(std::span<const std::uint8_t>(*bytes), colors);
}

Inspection Inspect(const Canvas& c, int colors) {
  return Inspection{c.Width(), c.Height(), PHash(c.dc), ExtractPalette(c, colors)};
}

}  // namespace tamrix::media
