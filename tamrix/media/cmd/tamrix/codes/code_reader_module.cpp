// The module that holds the code readers for the tool: the library's own reader code, linked
// against the platform reader, and the table that the tool looks up.
#include "tamrix/media/cmd/tamrix/codes/code_reader_table.hpp"

namespace md = tamrix::media::detail;

namespace {
tamrix::cli::codes::ThresholdRowFn hostThresholdRow = nullptr;
}  // namespace

bool md::ThresholdRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  return hostThresholdRow(row, out);
}

extern "C" [[gnu::visibility("default")]] const tamrix::cli::codes::CodeReaderTable* tamrix_code_reader_table(
    tamrix::cli::codes::ThresholdRowFn thresholdRow) {
  hostThresholdRow = thresholdRow;
  static constexpr tamrix::cli::codes::CodeReaderTable table{sizeof(tamrix::cli::codes::CodeReaderTable),
                                                             &md::ReadQRCode,
                                                             &md::ScanRows,
                                                             &md::ReadLinear,
                                                             &md::ReadLinearCode,
                                                             &md::ReadQRCodes,
                                                             &md::ReadThresholdedRows,
                                                             &md::ReadFullSearch};
  return &table;
}
