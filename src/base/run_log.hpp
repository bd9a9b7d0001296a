#pragma once
// The run log: the ordered lines a run writes for a person to read. Every
// subsystem appends to it; only the tick and the service's shutdown save and
// empty it. An appended text that holds line breaks becomes several lines.
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

inline constexpr std::string_view kSeparatorLine =
    "---------------------------------------------------------------------------------";  // 81 hyphens

class RunLog {
public:
    void add(std::string_view text);
    const std::vector<std::string>& lines() const { return lines_; }
    // The lines each followed by CR LF.
    std::string text() const;
    // True when the whole text, trimmed of blanks and line breaks, is empty.
    bool isBlank() const;
    // Adds a message that reports a failure: operator commands exit non-zero
    // when a run logged one.
    void addFailure(std::string_view text) {
        add(text);
        failed_ = true;
    }
    bool hasFailure() const { return failed_; }
    void clear() {
        lines_.clear();
        failed_ = false;
    }

private:
    std::vector<std::string> lines_;
    bool failed_ = false;
};

}  // namespace tavo
