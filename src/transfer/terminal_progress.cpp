/*
 * Draws one self-overwriting progress line on a terminal from TransferSnapshot updates.
 * progressLine builds the text: the file name, then a percent when a total is known or KB received
 * otherwise, the rate in KB/s or MB/s, and the time left when given. TerminalProgress writes a
 * carriage return and erase-to-end-of-line around each draw, at most every 100 ms, and clears the
 * line on a finished snapshot; when the stream is not a terminal and output is not forced, it
 * draws nothing.
 */
#include "transfer/terminal_progress.hpp"

#include <cmath>
#include <cstdio>

#include "platform/os_basics.hpp"
#include "transfer/progress_text.hpp"

namespace tavo {

namespace {
std::string rate(double bytesPerSecond, const FormatSettings& fs) {
    // Switches at 1 MiB/s: 1572864 B/s gives "1.50 MB/s", and 1048575 B/s gives "1024.00 KB/s".
    if (bytesPerSecond >= 1024.0 * 1024.0) return formatFixed2(bytesPerSecond / (1024.0 * 1024.0), fs) + " MB/s";
    return formatFixed2(bytesPerSecond / 1024.0, fs) + " KB/s";
}
}  // namespace

std::string progressLine(const TransferSnapshot& s, const FormatSettings& fs) {
    std::string line = s.file;
    if (s.total > 0) {
        // Capped at 100 for when more arrives than the total.
        const double pct = std::min(100.0, static_cast<double>(s.received) * 100.0 / static_cast<double>(s.total));
        line += "  " + formatFixed2(pct, fs) + "%";
    } else {
        line += "  " + formatGrouped2(static_cast<double>(s.received) / 1024.0, fs) + " KB";
    }
    line += "  " + rate(s.bytesPerSecond, fs);
    if (s.secondsLeft) {
        // Rounded to whole seconds and clamped at 0, with zero-padded minutes and seconds: 3725.4
        // gives "1:02:05".
        const auto left = static_cast<unsigned long long>(std::llround(std::max(0.0, *s.secondsLeft)));
        char buf[48];
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", left / 3600, left / 60 % 60, left % 60);
        line += std::string("  ") + buf + " restante";
    }
    return line;
}

TerminalProgress::TerminalProgress(std::FILE* out, const Clock& clock, FormatSettings fs, bool forceEnabled)
    : out_(out), clock_(clock), fs_(std::move(fs)), enabled_(forceEnabled || os::isTerminal(out)) {}

// Ends a line left by an unfinished draw so that later output starts on a fresh line.
TerminalProgress::~TerminalProgress() {
    if (enabled_ && drawn_) {
        std::fputs("\n", out_);
        std::fflush(out_);
    }
}

void TerminalProgress::update(const TransferSnapshot& state) {
    if (!enabled_) return;
    const auto now = clock_.monotonicNow();
    // A redraw every tenth of a second is smooth enough and costs nothing.
    if (!state.finished && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    if (state.finished) {
        if (drawn_) std::fputs("\r\x1b[K", out_);
        drawn_ = false;
        std::fflush(out_);
        return;
    }
    std::fputs(("\r" + progressLine(state, fs_) + "\x1b[K").c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace tavo
