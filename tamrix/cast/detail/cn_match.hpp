// The two patterns of Chinese date and time texts, matched by hand. Each finds the leftmost
// match in `s` and, within it, the groups a backtracking regular-expression engine gives
// (greedy counts, the first alternative first):
//   date   (\d{2,4})?年?(\d{1,2})月(\d{1,2})日
//   time   (上午|下午)?(\d{1,2})(?:时|点|:)(\d{1,2})(?:(?:分|:)(\d{1,2})?秒?)?
// Digits are ASCII digits. A group that took no part in the match is an empty view.
#pragma once

#include <string_view>

namespace tamrix::cast::detail {

struct CNDateMatch {
  std::string_view year, month, day;
};
struct CNTimeMatch {
  std::string_view half, hour, minute, second;
};

bool matchCNDate(std::string_view s, CNDateMatch* out);
bool matchCNTime(std::string_view s, CNTimeMatch* out);

}  // namespace tamrix::cast::detail
