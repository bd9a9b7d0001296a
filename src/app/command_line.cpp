#include "app/command_line.hpp"

#include <cstdio>

#include "base/text.hpp"

namespace tavo {

namespace {

std::optional<DateTime> parseAt(const std::string& text) {
    DateTime dt;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &dt.year, &dt.month, &dt.day, &dt.hour, &dt.minute, &tail) != 5)
        return std::nullopt;
    if (!isValidDate(dt.year, dt.month, dt.day) || dt.hour > 23 || dt.minute > 59 || dt.hour < 0 || dt.minute < 0)
        return std::nullopt;
    return dt;
}

// "/INSTALL", "-install", "-Silent": a Windows-style switch.
std::optional<std::string> windowsSwitch(const std::string& arg) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-') || arg.rfind("--", 0) == 0) return std::nullopt;
    const std::string name = upperAscii(arg.substr(1));
    if (name == "INSTALL" || name == "UNINSTALL" || name == "SILENT") return name;
    return std::nullopt;
}

}  // namespace

Expected<CommandLine> parseCommandLine(const std::vector<std::string>& argv) {
    CommandLine cl;
    bool commandSet = false;
    auto setCommand = [&](Command c, const std::string& arg) -> Expected<void> {
        if (commandSet && cl.command != c) return unexpected("'" + arg + "' cannot be combined with another command");
        cl.command = c;
        commandSet = true;
        return {};
    };
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        Expected<void> ok;
        if (auto sw = windowsSwitch(a)) {
            if (*sw == "SILENT") cl.silent = true;
            else ok = setCommand(*sw == "INSTALL" ? Command::Install : Command::Uninstall, a);
        } else if (a == "--service-dir") {
            if (i + 1 >= argv.size()) return unexpected("--service-dir needs a folder");
            cl.serviceDir = argv[++i];
        } else if (a.rfind("--service-dir=", 0) == 0) {
            cl.serviceDir = a.substr(14);
        } else if (a == "--tick") {
            ok = setCommand(Command::Tick, a);
        } else if (a == "--at") {
            if (i + 1 >= argv.size()) return unexpected("--at needs a local time as \"YYYY-MM-DD HH:MM\"");
            cl.at = parseAt(argv[++i]);
            if (!cl.at) return unexpected("--at takes a local time as \"YYYY-MM-DD HH:MM\", not '" + argv[i] + "'");
        } else if (a == "--run-now") {
            ok = setCommand(Command::RunNow, a);
        } else if (a == "--check") {
            ok = setCommand(Command::Check, a);
        } else if (a == "--help" || a == "-h") {
            ok = setCommand(Command::Help, a);
        } else if (a == "--version") {
            ok = setCommand(Command::Version, a);
        } else if (a.rfind("--", 0) == 0 || (a.size() > 1 && a[0] == '-')) {
            return unexpected("unknown option '" + a + "' (see --help)");
        } else {
            cl.args.positional.push_back(a);
        }
        if (!ok) return unexpected(ok.error());
    }
    if (cl.at && cl.command != Command::Tick && cl.command != Command::Service)
        return unexpected("--at goes with --tick or the service");
    if (cl.silent && cl.command != Command::Install && cl.command != Command::Uninstall)
        return unexpected("SILENT goes with INSTALL or UNINSTALL");
    return cl;
}

std::string usageText() {
    return R"(Usage: tavo-updater [options] [arguments]

Keeps the suite's program folder current: started without a command it is the
service (a foreground daemon for systemd) that wakes once a minute and, in the
weekly slots of TAVO.INI ([COFIG] Download_Semana / Download_Hora), runs an update.

Commands:
  (none) [--at "YYYY-MM-DD HH:MM"]
                         run as the service until SIGTERM or SIGINT; with --at its
                         clock starts at that local time (for demonstrations)
  /INSTALL [/SILENT]     write and enable the systemd unit dmDOWNLOAD_TAVO8_SV.service
  /UNINSTALL [/SILENT]   disable and remove it ("-" may stand for "/", any letter case)
  --tick [--at "YYYY-MM-DD HH:MM"]
                         perform exactly one tick as the timer would, at that local
                         time (default: now), then exit 0
  --run-now              perform one run now whatever the schedule says, save the run
                         log; exit 0 when the run logged no failure, 1 when it did
  --check                check for updates now without downloading anything: print
                         the module list (file, description, version or date on the
                         server and here, size, upload date, marked) and the count;
                         exit 0 when the check worked, 1 with the reason when not
  --help, --version

Options:
  --service-dir DIR      the folder that holds downloadftp.ini, proxi.txt,
                         DOWNLOAD_TAVO8_SV.ini and TAVO.INI (default: the executable's folder)

Positional arguments: the second "design" and the third "ignorapk" keep their
meaning for the update database.
Exit codes: 0 success, 1 failure, 2 a command line that was not understood.
)";
}

}  // namespace tavo
