/*
 * Keeps the log as a list of lines: added text is split with splitLines and joined with CR LF on
 * output.
 */
#include "base/run_log.hpp"

#include "base/text.hpp"

namespace tavo {

void RunLog::add(std::string_view text) {
    auto parts = splitLines(text);
    // Empty text still adds one empty line, and a trailing break adds one too, so "a\n" gives "a"
    // and "".
    if (parts.empty()) parts.emplace_back();
    else if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) parts.emplace_back();
    for (auto& p : parts) lines_.push_back(std::move(p));
}

std::string RunLog::text() const {
    std::string out;
    for (const auto& l : lines_) out.append(l).append("\r\n");
    return out;
}

bool RunLog::isBlank() const {
    for (const auto& l : lines_)
        if (!trim(l).empty()) return false;
    return true;
}

}  // namespace tavo
