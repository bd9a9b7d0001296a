#pragma once
// What the update-database code needs from the service for one run: the host
// (program folder, environment), the settings file, the run log and the
// command line.
#include <iosfwd>
#include <string>

#include "base/program_args.hpp"
#include "base/run_log.hpp"
#include "base/service_config.hpp"
#include "host/paths.hpp"

#include "platform/library_names.hpp"

namespace tavo {

struct TabExeContext {
    HostEnvironment host;
    const ServiceConfig& config;
    RunLog& runLog;
    ProgramArguments args;
    // Where a message that the suite shows in a box also goes (a service has
    // no desktop); null: the run log only.
    std::ostream* console = nullptr;
    // Where the system keeps its client library (the stand-in for the
    // Windows system folder); tests point it at an empty folder.
    std::string systemLibraryFolder = kSharedLibraryFolder;

    // A message box of the suite: one run-log entry (and a console line).
    void message(const std::string& text) const;
};

// The value of an environment variable, empty when it is not set.
std::string variavelAmbiente(const TabExeContext& ctx, const std::string& name);

}  // namespace tavo
