// The code readers of the media library (detail/code_reader.hpp), reached through a table that
// the tool loads at their first use from a module of its own, so that the platform reader and
// its dependencies are mapped only by the runs that read codes.
#pragma once

#include "tamrix/media/codes/code_reader.hpp"
#include "tamrix/media/codes/luminance.hpp"

namespace tamrix::cli::codes {

struct CodeReaderTable {
  std::size_t size;  // sizeof(CodeReaderTable), checked by the loader
  decltype(&media::detail::ReadQRCode) readQRCode;
  decltype(&media::detail::ScanRows) scanRows;
  decltype(&media::detail::ReadLinear) readLinear;
  decltype(&media::detail::ReadLinearCode) readLinearCode;
  decltype(&media::detail::ReadQRCodes) readQRCodes;
  decltype(&media::detail::ReadThresholdedRows) readThresholdedRows;
  decltype(&media::detail::ReadFullSearch) readFullSearch;
};

// The module's one exported function. The readers threshold rows with the tool's own
// ThresholdRow, handed over here.
inline constexpr const char* kCodeReaderEntry = "tamrix_code_reader_table";
using ThresholdRowFn = decltype(&media::detail::ThresholdRow);
using CodeReaderEntry = const CodeReaderTable* (*)(ThresholdRowFn);

}  // namespace tamrix::cli::codes
