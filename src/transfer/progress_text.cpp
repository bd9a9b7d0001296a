/*
 * Formats a number with two decimals using the given separators, optionally grouping the integer
 * digits by thousands; both public functions share one helper.
 */
#include "transfer/progress_text.hpp"

#include <cmath>
#include <cstdio>

namespace tavo {

namespace {
std::string fixed2(double v, const FormatSettings& fs, bool grouping) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    // Small negatives such as -0.004 print as "-0.00" and are shown as "0.00" so that no lone
    // minus sign appears.
    if (s == "-0.00") s = "0.00";
    const bool neg = s[0] == '-';
    std::string digits = s.substr(neg ? 1 : 0, s.find('.') - (neg ? 1 : 0));
    const std::string decimals = s.substr(s.find('.') + 1);
    // Groups from the right: "1234567" becomes "1.234.567" with '.' as the separator; a '\0'
    // separator turns grouping off.
    if (grouping && fs.thousandSeparator != '\0')
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
            digits.insert(static_cast<std::size_t>(i), 1, fs.thousandSeparator);
    return (neg ? "-" : "") + digits + fs.decimalSeparator + decimals;
}
}  // namespace

std::string formatGrouped2(double v, const FormatSettings& fs) { return fixed2(v, fs, true); }
std::string formatFixed2(double v, const FormatSettings& fs) { return fixed2(v, fs, false); }

}  // namespace tavo
