#pragma once
// Registration with the service manager (a systemd unit) and the daemon's
// signal handling. SIGTERM and SIGINT are the stop request.
#include <functional>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "platform/event_loop.hpp"

namespace tavo {

struct ServiceRegistration {
    std::string keyName;      // unit name without ".service"
    std::string displayName;  // the unit's Description
    std::string executable;   // absolute path for ExecStart
    std::string extraArgs;    // appended to ExecStart, already quoted
    std::string serviceDir;   // the service folder, which the service writes (ReadWritePaths); may be empty
};

struct UnitLocation {
    std::string folder;   // where the unit file lives
    bool useSystemctl;    // true only for the system's own folder with systemd running
};

// The folder from TAVO_UNIT_DIR when set, else /etc/systemd/system.
UnitLocation unitLocation();

// Quotes one word for a systemd command line (ExecStart).
std::string quoteSystemdWord(const std::string& word);
// Quotes one word for the service manager's command line: systemd's rules on
// Linux, the Windows command-line rules on Windows.
std::string quoteServiceWord(const std::string& word);

// The unit file's text for `reg`. The one source of the unit: /INSTALL writes
// it and the packaged unit is generated from it at install time, so both carry
// the same restart policy and the same hardening.
std::string unitText(const ServiceRegistration& reg);

// Writes (replaces) the unit and enables it. Returns the unit file's path.
Expected<std::string> installService(const ServiceRegistration& reg, const UnitLocation& where);
// Disables and removes the unit; removing an absent unit is not an error.
Expected<void> uninstallService(const std::string& keyName, const UnitLocation& where);

// The unit file's path in `where` ("<folder>/<keyName>.service").
std::string unitFilePath(const std::string& keyName, const UnitLocation& where);

// The unit file systemd would load: the one in `where`, else, for the
// system's own folder, the one a package installed (/usr/local/lib, /usr/lib,
// /lib systemd/system). Empty when there is none.
std::string findUnitFile(const std::string& keyName, const UnitLocation& where);

// Whether the unit is active: asked of systemctl when systemd is the running
// init; nothing when that cannot be told (no systemd running, no systemctl).
std::optional<bool> serviceIsActive(const std::string& keyName);

// Runs `body` as the service process. On Windows, when the service control
// manager started the process, `body` runs inside the dispatcher's service
// thread, which reports start, running and stop to it; otherwise (Linux, or
// started from a console) it simply runs. Returns body's exit code.
int runAsService(const std::string& keyName, const std::function<int()>& body);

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
