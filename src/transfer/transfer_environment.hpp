#pragma once
// What a transfer needs from the program around it: time-outs, where escaping
// errors go, the clock, the event loop to keep serving while bytes arrive, and
// optional sinks for the protocol trace and a live progress line.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "base/event_log.hpp"
#include "base/service_config.hpp"
#include "platform/clock.hpp"

namespace tavo {

class EventLoop;

// The observable state of a transfer window, for whoever draws it.
struct TransferSnapshot {
    std::string file;                  // the file being fetched
    std::int64_t received = 0;         // bytes so far
    std::int64_t total = 0;            // expected bytes, 0 when unknown
    double bytesPerSecond = 0;         // average since the transfer began
    std::optional<double> secondsLeft; // when it can be told
    bool finished = false;             // the window has closed
};

// Receives the state as it changes (a terminal line in operator commands).
class TransferDisplay {
public:
    virtual ~TransferDisplay() = default;
    virtual void update(const TransferSnapshot& state) = 0;
};

struct TransferTimeouts {
    int connectSeconds = 60;   // to open the connection; <= 0: none
    int stallSeconds = 300;    // without a single byte moving; <= 0: none
};

// Further tries of a transfer that failed for a network reason. A try that
// moved the file on (a resume) starts the count and the pauses again.
struct TransferRetries {
    int retries = 5;             // 0: a failure is final
    int firstPauseSeconds = 5;   // before the first retry in a row
    int maxPauseSeconds = 120;   // each retry in a row doubles the pause up to this
};

// The pause before retry `inARow` (1 for the first retry since the last try
// that made progress).
std::chrono::milliseconds retryPause(const TransferRetries& r, int inARow);

struct TransferEnvironment {
    TransferEnvironment(const ServiceConfig& c, EventLog& log, const Clock& clk) : config(c), eventLog(log), clock(clk) {}

    const ServiceConfig& config;      // download servers, FTP accounts, time-outs
    EventLog& eventLog;               // errors that escape a transfer window
    const Clock& clock;
    EventLoop* loop = nullptr;        // pending events run during a transfer
    FormatSettings format;            // separators of the status texts
    // The protocol conversation (FTP), passwords masked; nullptr = dropped.
    std::function<void(std::string_view)> debugTrace;
    TransferDisplay* display = nullptr;
    // Lines for the run log (how many tries a file took); nullptr = dropped.
    std::function<void(const std::string&)> runNote;
    // When set, each transfer digests its file as it arrives and reports the
    // SHA-256 (lower-case hex) of a file it delivered whole.
    std::function<void(const std::string& path, const std::string& sha256)> onDigest;

    TransferTimeouts timeouts() const { return {config.connectTimeoutSeconds, config.stallTimeoutSeconds}; }
    TransferRetries retries() const {
        return {config.transferRetries, config.retryPauseSeconds, config.retryPauseMaxSeconds};
    }
};

}  // namespace tavo
