#pragma once
// The executable's command line. Operators and outside checks rely on these
// names; add to them, rename nothing.
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.hpp"
#include "base/expected.hpp"
#include "base/program_args.hpp"

namespace tavo {

enum class Command { Service, Install, Uninstall, Tick, RunNow, Check, Help, Version, Status };

struct CommandLine {
    Command command = Command::Service;
    bool silent = false;
    std::string serviceDir;        // empty: the executable's folder
    std::optional<DateTime> at;    // --tick, --status or the service with --at
    ProgramArguments args;
};

// Parses argv (without argv[0]). INSTALL, UNINSTALL and SILENT take "/" or "-"
// and any letter case. The error text is one line that says what is wrong.
Expected<CommandLine> parseCommandLine(const std::vector<std::string>& argv);

// True for the commands that read the service folder's settings (and so
// need the folder to exist).
bool readsServiceFolder(Command command);

std::string usageText();

}  // namespace tavo
