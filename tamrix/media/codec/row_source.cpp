/*
 * Picks a decoder by the data's leading bytes and keeps count of the rows a source has given out.
 * Read and Skip cut a request to the rows left before passing it to the source's own readRows or
 * skipRows, then move the shared position. An image that is already decoded is served through the
 * same interface by copying its rows. ReadContext goes the other way and gathers a source into one
 * context; callers that read bands themselves have to call Finish after the last row.
 */
#include "tamrix/media/codec/row_source.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "tamrix/media/codec/codec.hpp"

namespace tamrix::media::detail {
namespace {

bool startsWith(std::span<const std::uint8_t> d, std::string_view magic) {
  return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

// The rows of an image decoded whole.
class ContextRows final : public RowSource {
 public:
  // The base is initialised before dc_, so the size is read before `dc` is moved from.
  explicit ContextRows(Context dc) : RowSource(dc.width(), dc.height()), dc_(std::move(dc)) {}

  Context* whole() override { return &dc_; }

 protected:
  Result<void> readRows(std::span<std::uint8_t* const> rows) override {
    const PixelView px = dc_.pixels();
    const std::size_t bytes = std::size_t(px.width()) * 4;
    // next() is still the band's first row here: Read moves it only after readRows returns.
    for (std::size_t i = 0; i < rows.size(); ++i) std::memcpy(rows[i], px.row(next() + int(i)), bytes);
    return {};
  }

 private:
  Context dc_;
};

Result<std::unique_ptr<RowSource>> whole(Result<Context> dc) {
  if (!dc) return Fail(std::move(dc.error()));
  return RowsOf(std::move(*dc));
}

}  // namespace

Result<void> RowSource::Read(std::span<std::uint8_t* const> rows) {
  const auto n = int(std::min<std::size_t>(rows.size(), std::size_t(height_ - next_)));
  if (n <= 0) return {};
  auto r = readRows(rows.first(std::size_t(n)));
  // A failure moves the position to the end, so later reads succeed with no rows; the first error
  // is the only one reported.
  next_ = r ? next_ + n : height_;
  return r;
}

Result<void> RowSource::Skip(int n) {
  n = std::min(n, height_ - next_);
  if (n <= 0) return {};
  const int start = next_;
  auto r = skipRows(n);
  // Set from `start` rather than added to, because the default skipRows goes through Read, which
  // has moved next_ already. Skipping 40 rows from row 10 reads 16, 16 and 8, and both ways arrive
  // at 50.
  next_ = r ? start + n : height_;
  return r;
}

Result<void> RowSource::skipRows(int n) {
  constexpr int kRows = 16;
  const std::size_t bytes = std::size_t(width_) * 4;
  std::vector<std::uint8_t> scratch(bytes * std::size_t(std::min(n, kRows)));
  std::vector<std::uint8_t*> rows;
  for (int done = 0; done < n; done += int(rows.size())) {
    rows.resize(std::size_t(std::min(kRows, n - done)));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = scratch.data() + i * bytes;
    if (auto r = Read(rows); !r) return r;
  }
  return {};
}

std::unique_ptr<RowSource> RowsOf(Context dc) { return std::make_unique<ContextRows>(std::move(dc)); }

Result<std::unique_ptr<RowSource>> OpenRows(std::span<const std::uint8_t> data) {
  if (startsWith(data, "\x89PNG\r\n\x1a\n")) return OpenPngRows(data);
  if (startsWith(data, "\xff\xd8")) return OpenJpegRows(data);
  // A string_view made from a literal stops at its first zero byte, so the zero in either TIFF
  // signature is compared by hand.
  if (data.size() >= 4 &&
      ((startsWith(data, "II*") && data[3] == 0) || (startsWith(data, "MM") && data[2] == 0 && data[3] == '*'))) {
    return OpenTiffRows(data);
  }
  // GIF and BMP decode whole; the dispatch is DecodeImage's.
  return whole(DecodeImage(data));
}

Result<Context> ReadContext(RowSource& src) {
  // Moving the image out saves a copy but empties the source, which must not be read afterwards.
  // Once rows have been taken, only the remaining ones are copied below.
  if (Context* dc = src.whole(); dc != nullptr && src.next() == 0) {
    Context out = std::move(*dc);
    return out;
  }
  auto dc = MakeContext(src.width(), src.height() - src.next());
  if (!dc) return Fail(dc.error());
  {
    // All rows at once, so that a source can decode whole strips into place.
    auto px = dc->writePixels();
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(px.height()));
    for (int y = 0; y < px.height(); ++y) rows[std::size_t(y)] = px.data() + std::ptrdiff_t(y) * px.stride();
    if (auto r = src.Read(rows); !r) return Fail(std::move(r.error()));
  }
  if (auto r = src.Finish(); !r) return Fail(std::move(r.error()));
  return dc;
}

}  // namespace tamrix::media::detail
