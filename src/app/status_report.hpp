#pragma once
// --status: what an administrator asks first, on one screen. The weekly
// schedule as a grid, the next slot a run may start in, the last runs with
// their outcome, and whether the service unit is installed and running.
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.hpp"
#include "service/schedule.hpp"
#include "update/run_messages.hpp"

namespace tavo {

struct SavedRun {
    std::string file;        // the run log's file name, LOG_YYYYMMDD_HHMM.TXT
    RunLogOutcome outcome;
};

struct StatusFacts {
    std::string serviceDir;
    std::string tavoIniFolder;        // where TAVO.INI (and DownloadLog/) are read
    DateTime now;
    const TAgenda* agenda = nullptr;
    std::string unitPath;             // the unit file looked for
    bool unitInstalled = false;
    std::optional<bool> running;      // nothing: cannot tell
    std::vector<SavedRun> runs;       // newest first
};

// The report's text (UTF-8, "\n" line ends). Touches nothing.
std::string statusReport(const StatusFacts& facts);

// The run logs saved in `logFolder`, newest first, at most `limit`, each read
// for its outcome. A missing folder yields none.
std::vector<SavedRun> savedRuns(const std::string& logFolder, std::size_t limit);

}  // namespace tavo
