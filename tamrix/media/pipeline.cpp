#include "tamrix/media/pipeline.hpp"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tamrix/file/file.hpp"
#include "tamrix/media/detail/codec.hpp"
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

// True when `path` names no file yet and its directory exists, so that a failed stream can
// leave everything as it found it by removing what it wrote.
bool freshName(std::string_view path) {
  if (path.empty() || file::Exists(path)) return false;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return true;
  return slash == 0 || file::Exists(path.substr(0, slash));
}

}  // namespace

AdjustResult AdjustFile(std::string_view src, std::string_view out, const PixelAdjustments& adj) {
  if (!detail::IsJpegName(out) || !freshName(out)) return {};
  auto bytes = detail::ReadImageFile(src);
  if (!bytes) return {AdjustOutcome::kLoadFailed, bytes.error()};
  auto rows = detail::OpenRows(*bytes);
  if (!rows) return loadFailed(rows.error());
  detail::RowSource& in = **rows;

  auto f = file::Create(out);
  if (!f) return {};
  const std::string name(out);
  // Ends the stream: the file closed, and removed unless the image was saved.
  auto end = [&](AdjustResult r) {
    (void)f->Close();
    if (r.outcome != AdjustOutcome::kSaved) ::unlink(name.c_str());
    return r;
  };
  auto writer = detail::JpegRowWriter::Start(in.width(), in.height(), kQuality, detail::ByteSink(*f));
  if (!writer) return end({});

  const int w = in.width();
  std::vector<std::uint8_t> band(std::size_t(w) * 4 * kBandRows);
  std::vector<std::uint8_t*> ptrs(kBandRows);
  bool writing = true;  // false once saving has failed; the rest is still decoded for its errors
  for (int y = 0; y < in.height(); y += kBandRows) {
    const int n = std::min(kBandRows, in.height() - y);
    for (int i = 0; i < n; ++i) ptrs[std::size_t(i)] = band.data() + std::size_t(i) * std::size_t(w) * 4;
    const std::span<std::uint8_t* const> some(ptrs.data(), std::size_t(n));
    if (auto r = in.Read(some); !r) return end(loadFailed(r.error()));
    detail::AdjustRows(adj, detail::PixelSink{band.data(), std::ptrdiff_t(w) * 4, w, n, Context::kR, Context::kG,
                                              Context::kB, Context::kA, true});
    if (writing) {
      const std::span<const std::uint8_t* const> done(ptrs.data(), std::size_t(n));
      writing = bool(writer->Write(done));
    }
  }
  if (auto r = in.Finish(); !r) return end(loadFailed(r.error()));
  if (!writing || !writer->Finish()) return end({});
  return end({AdjustOutcome::kSaved, {}});
}

}  // namespace tamrix::media
