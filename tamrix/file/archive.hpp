// Unpacking of gzip and zlib streams, the compression of in-memory overlay files.
//
//   // given: tamrix::file::Bytes gzipped;  void use(const tamrix::file::Bytes& part);
//   tamrix::file::Bytes partial;
//   auto text = tamrix::file::Decompress(gzipped, "gzip", &partial);
//   if (!text && text.error().code() == tamrix::ErrorCode::kCorrupt) use(partial);
//
// Errors and their codes: a bad header ("gzip: invalid header", "zlib: invalid header"), a bad
// checksum ("gzip: invalid checksum"), a cut stream ("EOF", "unexpected EOF") or a damaged one
// ("flate: corrupt input...") is kCorrupt; a zlib stream that needs a preset dictionary
// ("zlib: invalid dictionary") is kUnsupported; "flate: out of memory" is kTooLarge.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tamrix/error/error.hpp"
#include "tamrix/file/bytes.hpp"

namespace tamrix::file {

// Unpacks `data`: a gzip stream (concatenated members included) when `cType` is "gz" or
// "gzip" in any case, a zlib stream (RFC 1950, no preset dictionary) for any other type.
// A bad header fails with no bytes. A failure while reading the stream (a bad checksum, a
// truncated or corrupt stream) fails too; when `partial` is given it then receives what was
// unpacked before the failure.
Result<Bytes> Decompress(std::span<const std::uint8_t> data, std::string_view cType, Bytes* partial = nullptr);

}  // namespace tamrix::file
