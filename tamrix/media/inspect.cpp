#include "tamrix/media/inspect.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "tamrix/media/detail/codec.hpp"
#include "tamrix/media/detail/inspect_rows.hpp"
#include "tamrix/media/detail/parallel.hpp"
#include "tamrix/media/detail/row_source.hpp"
#include "tamrix/media/hash.hpp"

namespace tamrix::media {
namespace {

using detail::PixelSource;
using detail::RowSource;

// A band of decoded rows: about this many bytes, within these row counts.
constexpr std::size_t kBandBytes = std::size_t(1) << 20;
constexpr int kMinBandRows = 8, kMaxBandRows = 64;
// The most threads that take bands while the caller decodes: one keeps up with a JPEG
// decoder on photos, a second covers slow rows and wide images.
constexpr int kMaxTakers = 2;

// Describes channel order and size only; bandView adds the data pointer and stride for a real
// band.
PixelSource layoutOf(int width, int height) {
  return PixelSource{nullptr, 0, width, height, Context::kR, Context::kG, Context::kB, Context::kA, true};
}

// Band buffers passed between the decoding thread and the threads that run the fingerprint's
// first pass: the caller fills a free band, picks its palette samples, and queues it; a taker
// runs the pass over it and frees it. The number of bands bounds the memory.
class BandQueue {
 public:
  BandQueue(int bands, int rows, int width)
      : rows_(rows), stride_(std::size_t(width) * 4),
        buf_(std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(bands) * std::size_t(rows) * stride_)) {
    for (int b = 0; b < bands; ++b) free_.push_back(b);
  }

  std::uint8_t* band(int b) { return buf_.get() + std::size_t(b) * std::size_t(rows_) * stride_; }
  std::ptrdiff_t stride() const { return std::ptrdiff_t(stride_); }

  int takeFree() {
    std::unique_lock lock(m_);
    ++freeWaiting_;
    freeCv_.wait(lock, [&] { return !free_.empty(); });
    --freeWaiting_;
    const int b = free_.front();
    free_.pop_front();
    return b;
  }
  void giveBack(int b) {
    std::unique_lock lock(m_);
    free_.push_back(b);
    const bool wake = freeWaiting_ > 0;
    lock.unlock();
    if (wake) freeCv_.notify_one();
  }

  struct Full {
    int band = -1, y0 = 0, n = 0;
  };
  void push(Full f) {
    std::unique_lock lock(m_);
    full_.push_back(f);
    const bool wake = fullWaiting_ > 0;
    lock.unlock();
    if (wake) fullCv_.notify_one();
  }
  // The next full band, or band -1 once close() was called and none is left.
  Full pop() {
    std::unique_lock lock(m_);
    ++fullWaiting_;
    fullCv_.wait(lock, [&] { return !full_.empty() || closed_; });
    --fullWaiting_;
    if (full_.empty()) return {};
    const Full f = full_.front();
    full_.pop_front();
    return f;
  }
  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    fullCv_.notify_all();
  }

 private:
  int rows_;
  std::size_t stride_;
  std::unique_ptr<std::uint8_t[]> buf_;  // written by the decoder before anything reads it
  std::mutex m_;
  std::condition_variable freeCv_, fullCv_;
  int freeWaiting_ = 0, fullWaiting_ = 0;  // threads waiting for a free or a full band
  std::deque<int> free_;
  std::deque<Full> full_;
  bool closed_ = false;
};

Result<Inspection> inspectRows(RowSource& src, int colors) {
  const int w = src.width(), h = src.height();
  Inspection out;
  out.Width = w;
  out.Height = h;
  detail::FingerprintRows fingerprint(w, h, layoutOf(w, h));
  detail::PaletteRows palette(w, h);
  // Must come before the band size is computed, which divides by the width. The fingerprint has
  // all bits set here: every sample is 0 and so is the mean.
  if (w <= 0 || h <= 0) {
    if (auto r = src.Finish(); !r) return Fail(std::move(r.error()));
    out.Fingerprint = fingerprint.Finish();
    out.Palette = palette.Finish(colors);
    return out;
  }

  // Width 4000 gives 1048576 / 16000 = 65, clamped to 64 rows; width 10000 gives 26.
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

  // Declared before `closer`, so destroyed after it: joining first would wait on takers still
  // blocked in pop().
  std::vector<std::jthread> pool;
  // Closes the queue before the takers are joined, however this function is left.
  struct Closer {
    BandQueue& q;
    ~Closer() { q.close(); }
  } closer{q};
  for (int t = 0; t < takers; ++t) {
    pool.emplace_back([&] {
      for (auto f = q.pop(); f.band >= 0; f = q.pop()) {
        // Two takers may add bands out of order; y0 places each band's rows, so they write to
        // separate places.
        fingerprint.Add(bandView(f.band, f.n), f.y0);
        q.giveBack(f.band);
      }
    });
  }

  Result<void> decoded;
  for (int y = 0; y < h && decoded; y += bandRows) {
    const int n = std::min(bandRows, h - y);
    const int b = takers > 0 ? q.takeFree() : 0;
    for (int i = 0; i < n; ++i) rows[std::size_t(i)] = q.band(b) + std::ptrdiff_t(i) * q.stride();
    decoded = src.Read(std::span(rows).first(std::size_t(n)));
    if (!decoded) break;
    const PixelSource band = bandView(b, n);
    // Comes before the push, since a taker may give the band back at once and the next read would
    // overwrite it.
    palette.Add(band, y);
    if (takers > 0) {
      q.push({b, y, n});
    } else {
      fingerprint.Add(band, y);
    }
  }
  if (decoded) decoded = src.Finish();
  q.close();
  pool.clear();  // joins the takers once they have emptied the queue
  if (!decoded) return Fail(std::move(decoded.error()));

  // Needs every band added, as the vertical pass reads all the kept rows.
  out.Fingerprint = fingerprint.Finish();
  out.Palette = palette.Finish(colors);
  return out;
}

}  // namespace

Result<Inspection> Inspect(std::span<const std::uint8_t> data, int colors) {
  auto src = detail::OpenRows(data);
  // Failures to open and failures midway get the same prefix below, and keep their code.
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
