#pragma once
// The live progress line of operator commands run in a terminal: file,
// percentage, speed and time left, redrawn in place. When the output is not a
// terminal (the service, a pipe, a log file) it writes nothing at all.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "transfer/transfer_environment.hpp"

namespace tavo {

// One line of text for a state ("versao.zip  42,0%  1,25 MB/s  0:00:12").
std::string progressLine(const TransferSnapshot& state, const FormatSettings& fs);

class TerminalProgress final : public TransferDisplay {
public:
    // Draws on `out` when it is a terminal; `forceEnabled` is for tests.
    TerminalProgress(std::FILE* out, const Clock& clock, FormatSettings fs, bool forceEnabled = false);
    ~TerminalProgress() override;
    bool enabled() const { return enabled_; }
    void update(const TransferSnapshot& state) override;

private:
    std::FILE* out_;
    const Clock& clock_;
    FormatSettings fs_;
    bool enabled_;
    bool drawn_ = false;
    Clock::Monotonic lastDraw_{};
};

}  // namespace tavo
