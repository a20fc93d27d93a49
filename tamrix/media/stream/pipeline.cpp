#include "tamrix/media/pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/media/base/parallel.hpp"
#include "tamrix/media/base/serial_tasks.hpp"
#include "tamrix/media/canvas.hpp"
#include "tamrix/media/codec/codec.hpp"
#include "tamrix/media/codec/row_source.hpp"
#include "tamrix/media/effect.hpp"
#include "tamrix/media/ops/resample.hpp"
#include "tamrix/media/ops/row_stages.hpp"
#include "tamrix/media/stream/band_queue.hpp"

namespace tamrix::media {
namespace {

// Rows decoded, adjusted and encoded at a time: a few JPEG block rows.
constexpr int kBandRows = 32;
// The JPEG quality Save uses when none is given.
constexpr int kQuality = 85;

AdjustResult loadFailed(const Error& e) {
  return {AdjustOutcome::kLoadFailed, Error(e.code(), "decode image failed: " + e.message())};
}

// A separable filter (Resize or Blur) of an image that arrives a band of rows at a time: add()
// takes the next source rows, and each call of emit() makes the next output rows once ready()
// says their taps are in. The rows go through the resampler's own passes, so every byte is the
// whole-image one. With a vertical pass the horizontal one runs on each band as it comes, and a
// window keeps only the first-pass rows that the vertical taps of the outstanding output rows
// still need; without one, each band is filtered (or copied) on its own.
class BandFilter {
 public:
  // Resize(w, h) of a w x h image: a pass along each axis whose size changes.
  static BandFilter Resize(int w, int h, int outW, int outH, int bandRows) {
    std::optional<detail::AxisWeights> wx, wy;
    if (outW != w) wx = detail::LanczosWeights(w, outW);
    if (outH != h) wy = detail::LanczosWeights(h, outH);
    return BandFilter(w, h, std::move(wx), std::move(wy), bandRows);
  }
  // Blur(sigma) of a w x h image with pixels: both passes for sigma > 0, a copy otherwise.
  static BandFilter Blur(int w, int h, double sigma, int bandRows) {
    std::optional<detail::AxisWeights> wx, wy;
    if (sigma > 0 && std::isfinite(sigma)) {
      wx = detail::GaussianWeights(w, sigma);
      wy = detail::GaussianWeights(h, sigma);
    }
    return BandFilter(w, h, std::move(wx), std::move(wy), bandRows);
  }

  BandFilter(int w, int h, std::optional<detail::AxisWeights> wx, std::optional<detail::AxisWeights> wy, int bandRows)
      : w_(w), outW_(wx ? wx->size : w), outH_(wy ? wy->size : h), hasX_(bool(wx)), hasY_(bool(wy)) {
    if (wx) wx_ = std::move(*wx);
    if (wy) {
      wy_ = std::move(*wy);
      // Room for the taps of the next output row and a few bands, so that the live rows are
      // moved to the front only every few bands; for a strong downscale, whose taps reach far
      // more source rows than there are output rows in reach of one source row, the sums of
      // those output rows instead, and the three rows before each band that a group of four
      // taps may still need.
      capacity_ = detail::MaxTaps(wy_) + 4 * bandRows;
      const int sums = detail::VerticalAccumulator::MaxLive(wy_);
      accumulate_ = capacity_ > 4 * (sums + 3 + bandRows);
      if (accumulate_) capacity_ = 3 + bandRows;
      window_.resize(std::size_t(capacity_) * rowFloats());
    }
  }

  int width() const { return outW_; }
  int height() const { return outH_; }

  // Takes the next n source rows (`band`, in the context's layout); they must stay untouched
  // until every ready row has been emitted.
  void add(const std::uint8_t* band, std::ptrdiff_t stride, int n) {
    const detail::PixelSource src = source(band, stride, n);
    band_ = src;
    if (!hasY_) {
      pending_ = n;
      return;
    }
    if (accumulate_ && !sums_) sums_.emplace(wy_, outW_);  // here, once wy_ has stopped moving
    const int keep = accumulate_     ? std::max(top_ - 3, 0)
                     : next_ < outH_ ? std::min(wy_.first[std::size_t(next_)], top_)
                                     : top_;
    if (top_ + n - keep > capacity_) {  // more than a band at a time: room for it
      capacity_ = top_ + n - keep;
      window_.resize(std::size_t(capacity_) * rowFloats());
    }
    if (top_ + n - base_ > capacity_) {  // move the rows still needed to the front
      const std::size_t f = rowFloats();
      std::memmove(window_.data(), window_.data() + std::size_t(keep - base_) * f, std::size_t(top_ - keep) * f * 4);
      base_ = keep;
    }
    float* to = window_.data() + std::size_t(top_ - base_) * rowFloats();
    const detail::AxisWeights* wx = hasX_ ? &wx_ : nullptr;
    const std::size_t work = std::size_t(n) * (std::size_t(w_) + (wx ? wx->w.size() : 0));
    detail::ParallelFor(n, work, [&](int y0, int y1) {
      detail::FirstPassRows(src, wx, y0, y1, to + std::size_t(y0) * rowFloats());
    });
    if (sums_) sums_->Add(src, window_.data(), base_, top_, n, layout());
    top_ += n;
  }

  // Output rows that can be made now.
  int ready() const {
    if (!hasY_) return pending_;
    if (sums_) return sums_->Ready();
    int y = next_;
    while (y < outH_ && wy_.first[std::size_t(y)] + wy_.count[std::size_t(y)] <= top_) ++y;
    return y - next_;
  }

  // The next n ready rows into `rows` (outW_ wide, the context's layout).
  void emit(int n, const detail::PixelSink& rows) {
    if (!hasY_) {
      const detail::PixelSource in = band_.crop(0, band_.height - pending_, w_, n);
      if (!hasX_) detail::CopyPixels(in, rows);
      else detail::HorizontalPass(in, wx_, rows);
      pending_ -= n;
      return;
    }
    if (sums_) sums_->Take(n, rows);
    else detail::VerticalWindow(band_, window_.data(), base_, outW_, wy_, next_, next_ + n, rows);
    next_ += n;
  }

 private:
  detail::PixelSource source(const std::uint8_t* band, std::ptrdiff_t stride, int n) const {
    return detail::PixelSource{band, stride, w_, n, Context::kR, Context::kG, Context::kB, Context::kA, true};
  }
  std::size_t rowFloats() const { return std::size_t(outW_) * 4; }
  static detail::PixelSink layout() {
    return detail::PixelSink{nullptr, 0, 0, 0, Context::kR, Context::kG, Context::kB, Context::kA, true};
  }

  int w_, outW_, outH_;
  bool hasX_, hasY_;  // the passes there are
  detail::AxisWeights wx_, wy_;
  detail::PixelSource band_;  // the last band, for its channel order (and its rows without wy)
  int pending_ = 0;           // rows of band_ not yet emitted, without wy
  // With wy: first-pass rows base_ .. top_-1 (capacity_ of them fit), and the next
  // output row to make.
  std::vector<float> window_;
  int capacity_ = 0, base_ = 0, top_ = 0, next_ = 0;
  bool accumulate_ = false;                       // the vertical pass through sums_
  std::optional<detail::VerticalAccumulator> sums_;
};

// What comes between the decoder and the adjustments: Fill(w, h), or up to two filters in turn
// (Resize(w, h), then Blur(sigma)), or nothing.
struct Filter {
  enum Kind { kNone, kResize, kBlur, kFill };
  struct Stage {
    Kind kind = kNone;
    int w = 0, h = 0;
    double sigma = 0;
  };
  Stage first, second;
};

// The window of the source that goes through the filters: all of it, or Fill's crop.
struct Window {
  int x = 0, y = 0, w = 0, h = 0;
};

// How the rows are encoded: JPEG, or PNG as RGB (while every pixel is opaque) or RGBA.
enum class Encoding { kJpeg, kPngOpaque, kPng };

// The encoder at the end of a stream.
class RowEncoder {
 public:
  static std::optional<RowEncoder> Start(Encoding e, int w, int h, std::vector<std::uint8_t>& out) {
    RowEncoder r;
    if (e == Encoding::kJpeg) {
      auto j = detail::JpegRowWriter::Start(w, h, kQuality, detail::ByteSink(out));
      if (!j) return std::nullopt;
      r.jpeg_.emplace(std::move(*j));
    } else {
      auto p = detail::PngRowWriter::Start(w, h, e == Encoding::kPngOpaque, detail::ByteSink(out));
      if (!p) return std::nullopt;
      r.png_.emplace(std::move(*p));
    }
    return r;
  }
  Result<void> Write(std::span<const std::uint8_t* const> rows) {
    return jpeg_ ? jpeg_->Write(rows) : png_->Write(rows);
  }
  Result<void> Finish() { return jpeg_ ? jpeg_->Finish() : png_->Finish(); }
  // True when an opaque PNG has met a pixel that is not: the image is to be encoded again as RGBA.
  bool translucent() const { return png_ && png_->translucent(); }

 private:
  std::optional<detail::JpegRowWriter> jpeg_;
  std::optional<detail::PngRowWriter> png_;
};

// What one pass over the source gave: an outcome, or (as kNotStreamed) the news that an opaque
// PNG met a pixel that is not opaque.
struct Pass {
  AdjustResult result;
  bool translucent = false;
};

// True when every pixel of `dc` is opaque.
bool opaque(const Context& dc) {
  const PixelView px = dc.pixels();
  for (int y = 0; y < px.height(); ++y) {
    const std::uint8_t* a = px.row(y) + Context::kA;
    std::uint8_t all = 255;
    for (int x = 0; x < px.width(); ++x) all &= a[std::size_t(x) * 4];
    if (all != 255) return false;
  }
  return true;
}

// n rows of `width` pixels in the context's layout at `rows`, `stride` bytes apart.
detail::PixelSink rowsSink(std::uint8_t* rows, std::ptrdiff_t stride, int width, int n) {
  return detail::PixelSink{rows, stride, width, n, Context::kR, Context::kG, Context::kB, Context::kA, true};
}
// The first n rows of band b of `bq`, `width` pixels wide.
detail::PixelSink bandSink(detail::BandQueue& bq, int b, int n, int width) {
  return rowsSink(bq.band(b), bq.stride(), width, n);
}

// One pass over an image's encoded bytes: decodes them a band at a time, filters the bands,
// adjusts them and encodes them as `encoding` says into `encoded`. The stages: open() opens the
// rows and plans the filters and the encoder; decode() reads the source's bands on the
// caller's thread; stage() filters and adjusts a band; write() encodes one. With threads to
// spare the middle stage and the encoder are each a queue of serial tasks of the shared pool
// (one task a band, in order), each working on a different band; otherwise the caller does
// each band in turn. A stage that finds no free band helps the stages after it (runs their
// queued tasks itself) before it waits, so the pass never depends on a free worker. run()
// gives the outcome: kSaved when every row is in.
class BandPipeline {
 public:
  // `source`, when given, is the rows of `data` already opened (a whole image from an earlier
  // pass), read instead of opening them again.
  BandPipeline(std::span<const std::uint8_t> data, const Filter& filter, const PixelAdjustments& adj, Encoding encoding,
               std::vector<std::uint8_t>& encoded, std::unique_ptr<detail::RowSource> source = nullptr)
      : data_(data), filter_(filter), adj_{adj.Grayscale, adj.Brightness, adj.Contrast},
        adjusting_(adj.Grayscale || adj.Brightness != 0 || adj.Contrast != 0), encoding_(encoding), encoded_(encoded),
        in_(std::move(source)) {}

  Pass run() {
    if (std::optional<Pass> stop = open()) return *stop;
    const Result<void> decoded = decode();
    join();
    if (!decoded) return {loadFailed(decoded.error())};
    if (translucent_) return {{}, true};
    if (auto r = in_->Finish(); !r) return {loadFailed(r.error())};
    if (!writing_ || !writer_->Finish()) return {};
    return {{AdjustOutcome::kSaved, {}}};
  }

  // After a pass: the source's image as rows from the top, when the source decoded it whole
  // (for a second pass that need not decode it again); nullptr otherwise.
  std::unique_ptr<detail::RowSource> takeWhole() {
    Context* dc = in_ ? in_->whole() : nullptr;
    return dc != nullptr ? detail::RowsOf(std::move(*dc)) : nullptr;
  }

 private:
  // Opens the rows, plans the filters, starts the encoder and sets up the bands; the pass's
  // outcome when it ends here: the load error, or kNotStreamed for what is left to the
  // whole-image path.
  std::optional<Pass> open() {
    if (!in_) {
      auto rows = detail::OpenRows(data_);
      if (!rows) return Pass{loadFailed(rows.error())};
      in_ = std::move(*rows);
    }
    if (!planFilters()) return Pass{};
    filtering_ = !filters_.empty();
    // Unfiltered, the output has the source's alpha (the adjustments keep it): a source that
    // holds its whole image says at once whether the PNG is RGB or RGBA.
    if (encoding_ == Encoding::kPngOpaque && !filtering_ && in_->whole() != nullptr && !opaque(*in_->whole())) {
      encoding_ = Encoding::kPng;
    }
    outW_ = filtering_ ? filters_.back().width() : in_->width();
    const int outH = filtering_ ? filters_.back().height() : in_->height();
    reserveOutput(outH);
    writer_ = RowEncoder::Start(encoding_, outW_, outH, encoded_);
    if (!writer_) return Pass{};
    setUpBands();
    return std::nullopt;
  }

  // The window and the filters, each taking the one before's rows; false for what is left to
  // the whole-image path: filters of an image without pixels (which make one without pixels,
  // with no JPEG form, reported there), and Fill of a small source, which it resamples before
  // cropping.
  bool planFilters() {
    const int w = in_->width(), h = in_->height();
    if (filter_.first.kind != Filter::kNone && (w <= 0 || h <= 0)) return false;
    window_ = {0, 0, w, h};
    for (const Filter::Stage& st : {filter_.first, filter_.second}) {
      const int sw = filters_.empty() ? window_.w : filters_.back().width();
      const int sh = filters_.empty() ? window_.h : filters_.back().height();
      if (st.kind == Filter::kResize) filters_.push_back(BandFilter::Resize(sw, sh, st.w, st.h, kBandRows));
      if (st.kind == Filter::kBlur) filters_.push_back(BandFilter::Blur(sw, sh, st.sigma, kBandRows));
      if (st.kind == Filter::kFill) {  // the crop, then the resampling of it
        const detail::FillCrop fc = detail::FillCropOf(w, h, st.w, st.h);
        if (!fc.cropFirst) return false;
        window_ = {fc.x, fc.y, fc.cw, fc.ch};
        filters_.push_back(BandFilter::Resize(fc.cw, fc.ch, fc.outW, fc.outH, kBandRows));
      }
    }
    return true;
  }

  // Room for the usual output: JPEG at about half a byte a pixel (the input's size when it is
  // not resized), PNG at most about the size of its filtered rows. Only the pages written count.
  void reserveOutput(int outH) {
    const bool resizing = filter_.first.kind == Filter::kResize || filter_.first.kind == Filter::kFill;
    const std::size_t pixels = std::size_t(outW_) * std::size_t(outH);
    if (encoding_ != Encoding::kJpeg) {
      encoded_.reserve(pixels * (encoding_ == Encoding::kPng ? 4 : 3) + std::size_t(outH) + 4096);
    } else {
      encoded_.reserve(resizing ? pixels / 2 : data_.size());
    }
  }

  // Bands go decoder -> q_ -> (stage -> made_ ->) encoder, which frees them. Without filters
  // the stage adjusts q_'s bands in place and hands them on through made_ (with threads);
  // filters make new bands of the output width in made_.
  void setUpBands() {
    w_ = in_->width();
    overlap_ = detail::Parallel(std::size_t(w_) * std::size_t(in_->height()));
    q_.emplace(overlap_ ? 6 : 1, kBandRows, w_);
    made_.emplace(filtering_ ? (overlap_ ? 6 : 1) : 0, kBandRows, filtering_ ? outW_ : 0);
    owner_ = filtering_ ? &*made_ : &*q_;
    between_.resize(filters_.size() > 1 ? std::size_t(kBandRows) * std::size_t(filters_[0].width()) * 4 : 0);
  }

  // Decodes the source: rows outside the window as Load decodes them (for their errors) but
  // skipped, which spares a JPEG decoder making their pixels, and the window's rows a band at a
  // time, queued for the middle stage or (without threads) staged and written here. Stops at
  // the first load error, or once an opaque PNG has met a pixel that is not.
  Result<void> decode() {
    detail::RowSource& in = *in_;
    std::vector<std::uint8_t*> ptrs(static_cast<std::size_t>(kBandRows));
    for (int y = 0; y < in.height() && !translucent_.load(std::memory_order_relaxed);) {
      const bool inside = y >= window_.y && y < window_.y + window_.h;
      const int n = inside ? std::min(kBandRows, window_.y + window_.h - y)
                           : (y < window_.y ? window_.y : in.height()) - y;
      int b = 0;
      if (inside) {
        b = overlap_ ? takeFree(*q_, true) : 0;
        for (int i = 0; i < n; ++i) ptrs[std::size_t(i)] = q_->band(b) + std::ptrdiff_t(i) * q_->stride();
      }
      const std::span<std::uint8_t* const> band(ptrs.data(), std::size_t(n));
      if (auto r = inside ? in.Read(band) : in.Skip(n); !r) return r;
      y += n;
      if (!inside) continue;
      if (overlap_) toStages(b, n);
      else stage(b, n, [this](int ob, int m) { write(ob, m); });
    }
    return {};
  }

  // The middle stage for decoded band b of n rows (of the window): `next(ob, m)` gets each
  // finished band of made_ (or b itself, adjusted in place, without filters). Band b is free
  // again afterwards.
  template <class Next>
  void stage(int b, int n, Next&& next) {
    if (!filtering_) {
      if (adjusting_) detail::AdjustRows(adj_, bandSink(*q_, b, n, w_));
      return next(b, n);
    }
    feed(0, q_->band(b) + std::ptrdiff_t(window_.x) * 4, q_->stride(), n, next);
  }

  // Rows into filter i; every row it can make then goes on to the next filter, or from the last
  // one into a band of made_, adjusted, to `next`.
  template <class Next>
  void feed(std::size_t i, const std::uint8_t* rows, std::ptrdiff_t stride, int rowCount, Next& next) {
    BandFilter& f = filters_[i];
    f.add(rows, stride, rowCount);
    const bool last = i + 1 == filters_.size();
    for (int ready = f.ready(); ready > 0; ready = f.ready()) {
      const int m = std::min(ready, kBandRows);
      if (!last) {  // through between_, a band of this filter's rows, to the next
        const std::ptrdiff_t bs = std::ptrdiff_t(f.width()) * 4;
        f.emit(m, rowsSink(between_.data(), bs, f.width(), m));
        feed(i + 1, between_.data(), bs, m, next);
        continue;
      }
      const int ob = overlap_ ? takeFree(*made_, false) : 0;
      const detail::PixelSink sink = bandSink(*made_, ob, m, outW_);
      f.emit(m, sink);
      if (adjusting_) detail::AdjustRows(adj_, sink);
      next(ob, m);
      outY_ += m;
    }
  }

  // Band b's first n rows (of the queue whose bands the encoder gets) into the encoder, unless
  // saving has failed: the rest is still decoded for its errors. An opaque PNG that meets a
  // pixel that is not stops the pass.
  void write(int b, int n) {
    if (!writing_) return;
    std::vector<const std::uint8_t*> ptrs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ptrs[std::size_t(i)] = owner_->band(b) + std::ptrdiff_t(i) * owner_->stride();
    writing_ = bool(writer_->Write(ptrs));
    if (!writing_ && writer_->translucent()) translucent_.store(true, std::memory_order_relaxed);
  }

  // Decoded band b of n rows to the middle stage, or straight to the encoder when there is
  // nothing to do between them.
  void toStages(int b, int n) {
    if (!adjusting_ && !filtering_) {
      toEncoder(*q_, b, n);
      return;
    }
    middle_.Run([this, b, n] {
      if (filtering_) {
        stage(b, n, [&](int ob, int m) { toEncoder(*made_, ob, m); });
        q_->giveBack(b);
      } else {
        stage(b, n, [&](int ob, int m) { toEncoder(*q_, ob, m); });
      }
    });
  }

  // Band b of `owner` (n rows) to the encoder, which frees it once written.
  void toEncoder(detail::BandQueue& owner, int b, int n) {
    encoder_.Run([this, &owner, b, n] {
      write(b, n);
      owner.giveBack(b);
    });
  }

  // A free band of `bq`: while there is none, runs the queued tasks of the stages after the
  // caller (the middle one too when `middleToo`), or waits a little for the thread running them.
  int takeFree(detail::BandQueue& bq, bool middleToo) {
    for (int b = 0;;) {
      if (bq.tryTakeFree(b)) return b;
      if (middleToo && middle_.Help()) continue;
      if (encoder_.Help()) continue;
      bq.waitFree(detail::kHelpRetry);
    }
  }

  // Waits until the stages have done every band given; writing_ may be read after this.
  void join() {
    middle_.Wait();
    encoder_.Wait();
  }

  // What the pass is asked for.
  std::span<const std::uint8_t> data_;
  const Filter filter_;
  const detail::RowAdjustments adj_;
  const bool adjusting_;
  Encoding encoding_;
  std::vector<std::uint8_t>& encoded_;
  // What open() sets up.
  std::unique_ptr<detail::RowSource> in_;
  Window window_;
  std::vector<BandFilter> filters_;
  std::optional<RowEncoder> writer_;
  bool filtering_ = false, overlap_ = false;
  int w_ = 0, outW_ = 0;  // the source's width and the output's
  std::optional<detail::BandQueue> q_, made_;
  detail::BandQueue* owner_ = nullptr;      // the queue whose bands the encoder gets
  std::vector<std::uint8_t> between_;       // between two filters: a band of the first one's rows
  // The state of the run, and its threads (declared last: they end before the rest).
  bool writing_ = true;                  // false once saving has failed
  std::atomic<bool> translucent_{false};  // an opaque PNG has met a pixel that is not: the pass stops
  int outY_ = 0;                          // output rows made so far
  detail::SerialTasks middle_, encoder_;  // last: their tasks end before the rest goes
};

// Decodes `src` a band at a time, filters the bands, adjusts and encodes them as Save encodes
// `out`'s name, and writes the file.
//
// A PNG is RGB when every pixel is opaque. A source that decodes its whole image when opened
// (interlaced PNG, GIF, BMP, TIFF through libtiff's RGBA interface) says so before any row is
// encoded when nothing filters the rows. Otherwise it is known only once the last row is made:
// the rows are encoded as RGB until a pixel that is not opaque comes, and then the pass stops
// and the image is encoded again from the start as RGBA, decoded again unless the source held
// it whole. The encoded bytes of the source are still in memory, and the first pass's output is
// dropped before the second, so the memory stays as it was; the time of a translucent picture
// grows by the part of a pass before its first translucent row (nothing when it is in the first
// rows, a whole pass when only the last row has one).
AdjustResult streamFile(std::string_view src, std::string_view out, const Filter& filter, const PixelAdjustments& adj) {
  const bool jpeg = detail::IsJpegName(out);
  auto bytes = detail::ReadImageFile(src);
  if (!bytes) return {AdjustOutcome::kLoadFailed, bytes.error()};

  // The encoded bytes are kept, as Save keeps them, and written once the whole image has been
  // decoded: a load error leaves `out` as it was, as it does before Save.
  std::vector<std::uint8_t> encoded;
  Pass pass;
  std::unique_ptr<detail::RowSource> whole;  // the first pass's whole image, for the second
  {
    BandPipeline first(*bytes, filter, adj, jpeg ? Encoding::kJpeg : Encoding::kPngOpaque, encoded);
    pass = first.run();
    if (pass.translucent) whole = first.takeWhole();
  }
  if (pass.translucent) {
    std::vector<std::uint8_t>().swap(encoded);
    pass = BandPipeline(*bytes, filter, adj, Encoding::kPng, encoded, std::move(whole)).run();
  }
  if (pass.result.outcome != AdjustOutcome::kSaved) return pass.result;

  // Written as Save writes: for JPEG the file created (with its directories), for PNG opened
  // and emptied, and the bytes put in it; any problem there is left to the whole-image path,
  // which meets it again and reports it.
  auto f = jpeg ? file::Create(out) : file::OpenTruncate(out);
  if (!f) return {};
  auto written = f->Write(encoded);
  (void)f->Close();
  if (!written) return {};
  return {AdjustOutcome::kSaved, {}};
}

// The filters that make the sizing and the blur of `steps`, when the stream makes every step:
// no rotation, sides above 0 for Resize and Fill, and no blur after Fill.
std::optional<Filter> streamedFilter(const FileSteps& steps) {
  if (steps.Rotate != 0) return std::nullopt;
  const Filter::Stage blur = steps.Blur > 0 ? Filter::Stage{Filter::kBlur, 0, 0, steps.Blur} : Filter::Stage{};
  if (steps.Size == Sizing::kKeep) return Filter{blur, {}};
  if (steps.Width <= 0 || steps.Height <= 0 || (steps.Size == Sizing::kFill && steps.Blur > 0)) return std::nullopt;
  const Filter::Kind kind = steps.Size == Sizing::kFill ? Filter::kFill : Filter::kResize;
  return Filter{{kind, steps.Width, steps.Height, 0}, blur};
}

}  // namespace

AdjustResult AdjustFile(std::string_view src, std::string_view out, const PixelAdjustments& adj) {
  return streamFile(src, out, {}, adj);
}

AdjustResult AdjustFile(std::string_view src, std::string_view out, int w, int h, const PixelAdjustments& adj) {
  if (w <= 0 || h <= 0) return {};
  return streamFile(src, out, {{Filter::kResize, w, h, 0}, {}}, adj);
}

AdjustResult BlurFile(std::string_view src, std::string_view out, double sigma, const PixelAdjustments& adj) {
  return streamFile(src, out, {{Filter::kBlur, 0, 0, sigma}, {}}, adj);
}

AdjustResult BlurFile(std::string_view src, std::string_view out, int w, int h, double sigma,
                      const PixelAdjustments& adj) {
  if (w <= 0 || h <= 0) return {};
  return streamFile(src, out, {{Filter::kResize, w, h, 0}, {Filter::kBlur, 0, 0, sigma}}, adj);
}

AdjustResult FillFile(std::string_view src, std::string_view out, int w, int h, const PixelAdjustments& adj) {
  if (w <= 0 || h <= 0) return {};
  return streamFile(src, out, {{Filter::kFill, w, h, 0}, {}}, adj);
}

StepsResult ApplyFileSteps(std::string_view src, std::string_view out, const FileSteps& steps) {
  if (const std::optional<Filter> filter = streamedFilter(steps)) {
    AdjustResult streamed = streamFile(src, out, *filter, steps.Pixels);
    if (streamed.outcome == AdjustOutcome::kSaved) return {};
    if (streamed.outcome == AdjustOutcome::kLoadFailed) return {StepsOutcome::kLoadFailed, std::move(streamed.error)};
  }
  auto c = Load(src);
  if (!c) return {StepsOutcome::kLoadFailed, c.error()};
  ApplySteps(*c, steps);
  if (auto saved = Save(*c, out); !saved) return {StepsOutcome::kSaveFailed, saved.error()};
  return {};
}

void ApplySteps(Canvas& c, const FileSteps& steps) {
  if (steps.Size == Sizing::kResize) Resize(c, steps.Width, steps.Height);
  if (steps.Size == Sizing::kFill) Fill(c, steps.Width, steps.Height);
  if (steps.Blur > 0) Blur(c, steps.Blur);
  if (steps.Pixels.Grayscale) Grayscale(c);
  if (steps.Rotate != 0) Rotate(c, steps.Rotate);
  if (steps.Pixels.Brightness != 0) AdjustBrightness(c, steps.Pixels.Brightness);
  if (steps.Pixels.Contrast != 0) AdjustContrast(c, steps.Pixels.Contrast);
}

}  // namespace tamrix::media
