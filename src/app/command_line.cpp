/*
 * Turns the argument vector into a CommandLine by matching each argument in turn: Windows-style
 * switches first, then the long options, then plain arguments. Every command goes through one
 * setter that refuses a second, different command. Only after all arguments are read are the
 * pairings of --at and SILENT checked, so their order on the line does not matter. Every failure
 * comes back as an Expected error with a one-line reason.
 */
#include "app/command_line.hpp"

#include <cstdio>

#include "base/text.hpp"

namespace tavo {

namespace {

// sscanf must fill exactly five fields. The trailing %c catches extra text, so "2025-01-20 08:00x"
// yields 6 and is refused, while "2025-01-20 08:00" yields 5.
std::optional<DateTime> parseAt(const std::string& text) {
    DateTime dt;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &dt.year, &dt.month, &dt.day, &dt.hour, &dt.minute, &tail) != 5)
        return std::nullopt;
    // A date isValidDate rejects, or an hour or minute out of range, is refused after the parse.
    if (!isValidDate(dt.year, dt.month, dt.day) || dt.hour > 23 || dt.minute > 59 || dt.hour < 0 || dt.minute < 0)
        return std::nullopt;
    return dt;
}

// "/INSTALL", "-install", "-Silent": a Windows-style switch.
std::optional<std::string> windowsSwitch(const std::string& arg) {
    // Arguments starting with "--" are left to the main loop. Only one '/' or '-' followed by one
    // of the three names, in any letter case, counts; "-h" matches none and falls through.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-') || arg.rfind("--", 0) == 0) return std::nullopt;
    const std::string name = upperAscii(arg.substr(1));
    if (name == "INSTALL" || name == "UNINSTALL" || name == "SILENT") return name;
    return std::nullopt;
}

}  // namespace

Expected<CommandLine> parseCommandLine(const std::vector<std::string>& argv) {
    CommandLine cl;
    bool commandSet = false;
    // Repeating the same command, as in "--tick --tick", is accepted; only a different second
    // command fails.
    auto setCommand = [&](Command c, const std::string& arg) -> Expected<void> {
        if (commandSet && cl.command != c) return unexpected("'" + arg + "' cannot be combined with another command");
        cl.command = c;
        commandSet = true;
        return {};
    };
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // ok starts as success, so branches that set no command pass the check after the chain.
        Expected<void> ok;
        if (auto sw = windowsSwitch(a)) {
            // SILENT is only a flag; it sets no command.
            if (*sw == "SILENT") cl.silent = true;
            else ok = setCommand(*sw == "INSTALL" ? Command::Install : Command::Uninstall, a);
        } else if (a == "--service-dir") {
            // The next argument is consumed as the folder even when it starts with '-'.
            if (i + 1 >= argv.size()) return unexpected("--service-dir needs a folder");
            cl.serviceDir = argv[++i];
        } else if (a.rfind("--service-dir=", 0) == 0) {
            // 14 is the length of "--service-dir=".
            cl.serviceDir = a.substr(14);
        } else if (a == "--tick") {
            ok = setCommand(Command::Tick, a);
        } else if (a == "--at") {
            if (i + 1 >= argv.size()) return unexpected("--at needs a local time as \"YYYY-MM-DD HH:MM\"");
            // The next argument is consumed as the time; a value that does not parse ends the
            // whole parse.
            cl.at = parseAt(argv[++i]);
            if (!cl.at) return unexpected("--at takes a local time as \"YYYY-MM-DD HH:MM\", not '" + argv[i] + "'");
        } else if (a == "--run-now") {
            ok = setCommand(Command::RunNow, a);
        } else if (a == "--check") {
            ok = setCommand(Command::Check, a);
        } else if (a == "--status") {
            ok = setCommand(Command::Status, a);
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
    // Both "--tick --at X" and "--at X --tick" reach this check with the command already known.
    if (cl.at && cl.command != Command::Tick && cl.command != Command::Service && cl.command != Command::Status)
        return unexpected("--at goes with --tick, --status or the service");
    if (cl.silent && cl.command != Command::Install && cl.command != Command::Uninstall)
        return unexpected("SILENT goes with INSTALL or UNINSTALL");
    return cl;
}

// Help, Version and Uninstall are the only commands that run without reading the service folder.
bool readsServiceFolder(Command command) {
    return command != Command::Help && command != Command::Version && command != Command::Uninstall;
}

// The help text. It repeats the switches parseCommandLine accepts, so a new option needs an entry
// in both places.
std::string usageText() {
    return R"(Usage: tavo-updater [--service-dir DIR] [COMMAND]

Keeps the suite's program folder current without a person. Started without a
command it is the service (a daemon that systemd keeps running): it wakes once
a minute and, in the weekly half-hour slots that TAVO.INI allows, checks the
vendor's version catalogue, fetches what is newer, installs it (the previous
copy stays as name_old until the new one is in place), archives the update
files in the TABEXE.FDB database and saves a run log.

Commands:
  (none)                 run as the service until SIGTERM or SIGINT (systemd does this)
                           tavo-updater --service-dir /var/lib/tavo-updater
  --status               the schedule as a grid, the next slot a run may start in,
                         the last runs and their outcome, whether the unit is
                         installed and running
                           tavo-updater --service-dir /var/lib/tavo-updater --status
  --check                check for updates now without downloading or changing
                         anything: one row per file, [x] for those a run would fetch
                           tavo-updater --service-dir /var/lib/tavo-updater --check
  --run-now              one run now, whatever the schedule says (live progress at
                         a terminal); the run log is saved like a scheduled run's
                           sudo tavo-updater --service-dir /var/lib/tavo-updater --run-now
  /INSTALL [/SILENT]     write and enable the systemd unit dmDOWNLOAD_TAVO8_SV.service
                         (in /etc/systemd/system, or $TAVO_UNIT_DIR) that runs this
                         executable with the --service-dir given here
                           sudo tavo-updater /INSTALL --service-dir /var/lib/tavo-updater
  /UNINSTALL [/SILENT]   disable and remove that unit ("-" may stand for "/", any
                         letter case; /SILENT prints no confirmation)
                           sudo tavo-updater /UNINSTALL
  --tick                 exactly one tick as the timer does it (a run only in a
                         scheduled minute), then exit
                           tavo-updater --service-dir DIR --tick --at "2025-01-20 08:00"
  --help                 this text
  --version              the version and the libraries it was built with

Options:
  --service-dir DIR      the service folder (default: the executable's folder). It
                         must exist; it holds the settings:
                           TAVO.INI               the suite's settings; [COFIG]
                                                  Download_Semana (e.g. SEG;QUA;SEX) and
                                                  Download_Hora (e.g. 08:00;12:30) are
                                                  the weekly schedule
                           downloadftp.ini        update settings (section LOCAL)
                           proxi.txt              the proxy, when one is used
                           DOWNLOAD_TAVO8_SV.ini  download servers, accounts, passwords,
                                                  keys, installers, time-outs (keep it
                                                  mode 0600; an example ships in
                                                  /usr/share/doc/tavo-updater/examples)
  --at "YYYY-MM-DD HH:MM"
                         with --tick, --status or the service: the clock starts at
                         that local time (demonstrations and tests)

Run logs: DownloadLog/LOG_YYYYMMDD_HHMM.TXT beside TAVO.INI, one per run
(Windows-1252 text); errors also go to the journal:
  journalctl -u dmDOWNLOAD_TAVO8_SV

Positional arguments: the second "design" and the third "ignorapk" keep their
meaning for the update database.

Exit codes:
  0  success (for --run-now: the run logged no failure)
  1  failure: the run or the check logged a failure, the service folder does not
     exist, the unit could not be written, ...; the reason is on stderr
  2  a command line that was not understood (with a one-line reason)
)";
}

}  // namespace tavo
