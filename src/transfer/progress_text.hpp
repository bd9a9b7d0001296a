#pragma once
// Number formats of the transfer windows' texts.
#include <string>

#include "base/datetime.hpp"

namespace tavo {

// The pattern ",0.00": two decimals, thousands grouped, the settings'
// separators ("1.234,50" with Brazilian settings).
std::string formatGrouped2(double v, const FormatSettings& fs);
// The pattern "0.00": two decimals, no grouping.
std::string formatFixed2(double v, const FormatSettings& fs);

}  // namespace tavo
