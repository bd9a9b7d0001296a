#pragma once
// Registration with the service manager (a systemd unit) and the daemon's
// signal handling. SIGTERM and SIGINT are the stop request.
#include <string>

#include "base/expected.hpp"
#include "platform/event_loop.hpp"

namespace tavo {

struct ServiceRegistration {
    std::string keyName;      // unit name without ".service"
    std::string displayName;  // the unit's Description
    std::string executable;   // absolute path for ExecStart
    std::string extraArgs;    // appended to ExecStart, already quoted
};

struct UnitLocation {
    std::string folder;   // where the unit file lives
    bool useSystemctl;    // true only for the system's own folder with systemd running
};

// The folder from TAVO_UNIT_DIR when set, else /etc/systemd/system.
UnitLocation unitLocation();

// Quotes one word for a systemd command line (ExecStart).
std::string quoteSystemdWord(const std::string& word);

// Writes (replaces) the unit and enables it. Returns the unit file's path.
Expected<std::string> installService(const ServiceRegistration& reg, const UnitLocation& where);
// Disables and removes the unit; removing an absent unit is not an error.
Expected<void> uninstallService(const std::string& keyName, const UnitLocation& where);

// Routes SIGTERM and SIGINT to loop.requestStop() (and ignores SIGPIPE) for
// the life of this object.
class StopSignals {
public:
    explicit StopSignals(EventLoop& loop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

}  // namespace tavo
