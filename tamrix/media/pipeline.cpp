#include "tamrix/media/pipeline.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/media/detail/band_queue.hpp"
#include "tamrix/media/detail/codec.hpp"
#include "tamrix/media/detail/parallel.hpp"
#include "tamrix/media/detail/row_source.hpp"
#include "tamrix/media/detail/row_stages.hpp"

namespace tamrix::media {
namespace {

// Rows decoded, adjusted and encoded at a time: a few JPEG block rows.
constexpr int kBandRows = 32;
// The JPEG quality Save uses when none is given.
constexpr int kQuality = 85;

AdjustResult loadFailed(const Error& e) {
  return {AdjustOutcome::kLoadFailed, Error(e.code(), "decode image failed: " + e.message())};
}

}  // namespace

AdjustResult AdjustFile(std::string_view src, std::string_view out, const PixelAdjustments& adj) {
  if (!detail::IsJpegName(out)) return {};
  auto bytes = detail::ReadImageFile(src);
  if (!bytes) return {AdjustOutcome::kLoadFailed, bytes.error()};
  auto rows = detail::OpenRows(*bytes);
  if (!rows) return loadFailed(rows.error());
  detail::RowSource& in = **rows;

  // The encoded bytes are kept, as Save keeps them, and written once the whole image has been
  // decoded: a load error leaves `out` as it was, as it does before Save.
  std::vector<std::uint8_t> encoded;
  encoded.reserve(bytes->size());  // about what a re-encode of the same picture takes
  auto writer = detail::JpegRowWriter::Start(in.width(), in.height(), kQuality, detail::ByteSink(encoded));
  if (!writer) return {};

  // With threads to spare, the caller's thread decodes, one thread adjusts and another encodes
  // the bands in order, each working on a different band; otherwise the caller does each band
  // in turn.
  const int w = in.width();
  const bool overlap = detail::Parallel(std::size_t(w) * std::size_t(in.height()));
  const bool adjusting = adj.Grayscale || adj.Brightness != 0 || adj.Contrast != 0;
  const int bandRows = kBandRows;
  // Bands go decoder -> q -> (adjuster -> adjusted ->) encoder, which frees them.
  detail::BandQueue q(overlap ? 6 : 1, bandRows, w), adjusted(0, 0, 0);
  detail::BandQueue& toEncoder = overlap && adjusting ? adjusted : q;
  auto adjust = [&](int b, int n) {
    detail::AdjustRows(adj, detail::PixelSink{q.band(b), q.stride(), w, n, Context::kR, Context::kG, Context::kB,
                                              Context::kA, true});
  };
  bool writing = true;  // false once saving has failed; the rest is still decoded for its errors
  auto write = [&](int b, int n) {
    if (!writing) return;
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rows[std::size_t(i)] = q.band(b) + std::ptrdiff_t(i) * q.stride();
    writing = bool(writer->Write(rows));
  };
  std::jthread adjuster, encoder;
  struct Closer {  // closes the queues before the threads are joined, however this is left
    detail::BandQueue &q, &adjusted;
    ~Closer() {
      q.close();
      adjusted.close();
    }
  } closer{q, adjusted};
  if (overlap && adjusting) {
    adjuster = std::jthread([&] {
      for (auto full = q.pop(); full.band >= 0; full = q.pop()) {
        adjust(full.band, full.n);
        adjusted.push(full);
      }
      adjusted.close();
    });
  }
  if (overlap) {
    encoder = std::jthread([&] {
      for (auto full = toEncoder.pop(); full.band >= 0; full = toEncoder.pop()) {
        write(full.band, full.n);
        q.giveBack(full.band);
      }
    });
  }
  // Stops the threads once they have done the queued bands; `writing` may be read after this.
  auto join = [&] {
    q.close();
    if (adjuster.joinable()) adjuster.join();
    adjusted.close();
    if (encoder.joinable()) encoder.join();
  };

  std::vector<std::uint8_t*> ptrs(static_cast<std::size_t>(bandRows));
  for (int y = 0; y < in.height(); y += bandRows) {
    const int n = std::min(bandRows, in.height() - y);
    const int b = overlap ? q.takeFree() : 0;
    for (int i = 0; i < n; ++i) ptrs[std::size_t(i)] = q.band(b) + std::ptrdiff_t(i) * q.stride();
    if (auto r = in.Read(std::span<std::uint8_t* const>(ptrs.data(), std::size_t(n))); !r) {
      join();
      return loadFailed(r.error());
    }
    if (overlap) {
      q.push({b, y, n});
      continue;
    }
    adjust(b, n);
    write(b, n);
  }
  join();
  if (auto r = in.Finish(); !r) return loadFailed(r.error());
  if (!writing || !writer->Finish()) return {};

  // Written as Save writes: the file created (with its directories) and the bytes put in it;
  // any problem there is left to the whole-image path, which meets it again and reports it.
  auto f = file::Create(out);
  if (!f) return {};
  auto written = f->Write(encoded);
  (void)f->Close();
  if (!written) return {};
  return {AdjustOutcome::kSaved, {}};
}

}  // namespace tamrix::media
