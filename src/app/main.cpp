// tavo-updater: the update service and its operator commands.
#include <cstdio>
#include <iostream>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/check_report.hpp"
#include "app/command_line.hpp"
#include "app/service_unit.hpp"
#include "app/status_report.hpp"
#include "dataset/client_data_set.hpp"
#include "firebird/client.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/service_config.hpp"
#include "host/paths.hpp"
#include "platform/clock.hpp"
#include "platform/connectivity.hpp"
#include "platform/system_event_log.hpp"
#include "platform/service_host.hpp"
#include "platform/system.hpp"
#include "platform/terminal_text.hpp"
#include "service/download_service.hpp"
#include "transfer/download_module.hpp"
#include "transfer/sha256.hpp"
#include "transfer/terminal_progress.hpp"
#include "update/archive_tool.hpp"
#include "update/run_messages.hpp"
#include "update/update_engine.hpp"

namespace tavo {
namespace {

// Process exit codes: 0 on success, 1 when a command ran and failed (or an exception reached
// main), 2 only when the command line cannot be parsed.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Falls back to the fixed program name when the executable path yields no file name, so the system
// event log always gets a source name.
std::string programName(const std::string& exe) {
    const std::string name = extractFileName(exe);
    return name.empty() ? "tavo-updater" : name;
}

// Registers the service for this executable, with --service-dir made absolute when given, and
// prints where the registration was written unless silent; an error goes to stderr as one line and
// gives exit code 1.
int install(const CommandLine& cl, const std::string& exe) {
    auto result = installService(serviceRegistration(exe, cl.serviceDir), unitLocation());
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        return kExitFailed;
    }
    if (!cl.silent) std::printf("Service installed successfully (%s)\n", result->c_str());
    return kExitOk;
}

// Removes the registration under the fixed service key; an error goes to stderr and gives exit
// code 1.
int uninstall(const CommandLine& cl) {
    auto result = uninstallService(kServiceKeyName, unitLocation());
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        return kExitFailed;
    }
    if (!cl.silent) std::printf("Service uninstalled successfully\n");
    return kExitOk;
}

// The check alone, for a person: the module list and the count, nothing
// fetched but the catalogue (and the archive libraries when they are due).
// Text for the person at the terminal, in the terminal's character set.
void escreve(std::FILE* f, const std::string& utf8) {
    // Windows line ends become "\n" before the conversion for the terminal, so text taken from
    // settings files prints without stray carriage returns.
    std::fputs(textoParaTerminal(replaceAll(utf8, "\r\n", "\n")).c_str(), f);
}

// Reloads the settings, builds the module list, loads the modules and asks for updates without
// downloading them. The engine reports some failures through ultimaFalha() instead of throwing, so
// both paths lead to exit code 1. The module list is freed after success and after a caught
// exception alike.
int check(TdmDOWNLOAD_TAVO8_SV& service, UpdateEngine& engine) {
    static const std::string kFalhou = std::string(kFalhaVerificacao) + "\nErro: ";
    // Settings are reread first so the check sees the current files, not what the service loaded
    // when it was created.
    service.atualizaINI(false);
    engine.createModuleList();
    int exitCode = kExitOk;
    try {
        engine.carregaModulos();
        engine.verificaAtualizacoes(false);
        // A non-empty last failure means the check ended early without throwing; the module table
        // would be incomplete, so only the error is printed.
        if (!engine.ultimaFalha().empty()) {
            escreve(stderr, kFalhou + engine.ultimaFalha() + "\n");
            exitCode = kExitFailed;
        } else {
            escreve(stdout, moduleTable(*engine.frmListaModulos()) + engine.ultimaContagem() + "\n");
        }
    } catch (const std::exception& e) {
        escreve(stderr, kFalhou + e.what() + "\n");
        exitCode = kExitFailed;
    }
    engine.freeModuleList();
    return exitCode;
}

// An empty --service-dir means the folder that holds the executable.
std::string serviceFolder(const CommandLine& cl, const std::string& exe) {
    return cl.serviceDir.empty() ? extractFilePath(exe) : cl.serviceDir;
}

// With --at, builds a clock fixed at that moment and stores it in the caller's unique_ptr, which
// must outlive the returned reference; otherwise returns the system clock.
const Clock& commandClock(const CommandLine& cl, SystemClock& systemClock, std::unique_ptr<ShiftedClock>& fixed) {
    if (cl.at) fixed = std::make_unique<ShiftedClock>(*cl.at);
    return fixed ? static_cast<const Clock&>(*fixed) : systemClock;
}

// Gathers the facts for --status from the service folder, the schedule in TAVO.INI, the unit file
// and the last eight saved run logs, then prints the report. It only reads and always returns 0.
int status(const CommandLine& cl, const std::string& exe) {
    constexpr std::size_t kRunsShown = 8;
    const HostEnvironment host{serviceFolder(cl, exe)};
    SystemClock systemClock;
    std::unique_ptr<ShiftedClock> fixedClock;
    const Clock& clock = commandClock(cl, systemClock, fixedClock);
    const TCONFDB schedule(host);
    const UnitLocation where = unitLocation();
    StatusFacts facts;
    facts.serviceDir = withTrailingSeparator(host.exeDir);
    facts.tavoIniFolder = caminhoINI(kTavoIni, host);
    facts.now = clock.localNow();
    // The facts keep a pointer into schedule, which lives until this function returns, after
    // statusReport has used it.
    facts.agenda = &schedule.AgendaDownload();
    const std::string found = findUnitFile(kServiceKeyName, where);
    facts.unitInstalled = !found.empty();
    // When no unit file is found, the report names the path that /INSTALL would write.
    facts.unitPath = facts.unitInstalled ? found : unitFilePath(kServiceKeyName, where);
    // Whether the service runs is asked only when a unit is installed; otherwise running stays
    // empty and the report says nothing about it.
    if (facts.unitInstalled) facts.running = serviceIsActive(kServiceKeyName);
    facts.runs = savedRuns(facts.tavoIniFolder + kRunLogFolder, kRunsShown);
    escreve(stdout, statusReport(facts));
    return kExitOk;
}

std::string versionText() {
    std::string text = std::string("tavo-updater ") + TAVO_VERSION + "\nBuilt with:\n";
    text += "  " + transferLibraryVersion() + "\n";
    text += "  " + archiveLibraryVersion() + "\n";
    text += "  " + xmlReaderVersion() + "\n";
    text += "  " + cryptoLibraryVersion() + "\n";
    // The service loads the Firebird client at run time from the path its
    // settings name; this is the one the system's loader finds.
    const std::string library = kClientLibraryCandidates.back();
    // A missing or unloadable client does not fail --version; its error text goes into the listed
    // line instead.
    auto fb = fb::clientVersion(library);
    text += "  Firebird client " + (fb ? *fb + " (" + library + ", loaded at run time)" : std::string("not found: ") + fb.error().message) + "\n";
    return text;
}

// Builds the clock, event loop, settings, engine and service for every command that runs the
// service code (the service itself, a single timer tick, an immediate run and the check), runs
// that command and tears the service down. The engine is built first because the service holds a
// reference to it, and bind follows both because it needs the service's settings.
int runService(const CommandLine& cl, const std::string& exe) {
    const std::string serviceDir = serviceFolder(cl, exe);
    // Any command other than the service itself is taken as run by a person at a terminal; only
    // then does the engine get the progress display and std::cerr.
    const bool person = cl.command != Command::Service;
    const auto systemLog = systemEventLog(programName(exe), /*alsoStderr=*/true);
    EventLog& eventLog = *systemLog;

    SystemClock systemClock;
    std::unique_ptr<ShiftedClock> fixedClock;
    const Clock& clock = commandClock(cl, systemClock, fixedClock);

    EventLoop loop(clock);
    const ServiceConfig config = ServiceConfig::load(serviceDir);
    const FormatSettings format = formatSettingsForLocale("");
    const auto connectivity = systemConnectivity();
    // Live progress only for a person at a terminal; the service draws nothing.
    TerminalProgress progress(stdout, clock, format);
    UpdateEngine engine(UpdateEngineDeps{HostEnvironment{serviceDir}, clock, &loop, eventLog, format, *connectivity,
                                         person ? &progress : nullptr, {}, cl.args, person ? &std::cerr : nullptr});
    TdmDOWNLOAD_TAVO8_SV service(ServiceDeps{HostEnvironment{serviceDir}, clock, loop, eventLog, format, engine,
                                             std::chrono::seconds(config.tickIntervalSeconds)});
    // The engine reaches the run log through this callback, which returns null whenever
    // service.frmMemo() tests false.
    engine.bind(service.settings, [&service]() -> RunLog* {
        return service.frmMemo() ? &service.runLog() : nullptr;
    });
    // ServiceCreate runs before the run log's address is taken and before any command uses the
    // service.
    service.ServiceCreate();
    RunLog* runLog = &service.runLog();
    // A run killed half-way (power cut, SIGKILL) must not leave a module
    // missing until next week's slot.
    if (cl.command == Command::Service) engine.recuperaExecucaoInterrompida();

    int exitCode = kExitOk;
    switch (cl.command) {
        case Command::Tick:
            service.onTimer();
            break;
        case Command::RunNow:
            // An exception from the run is logged and, unless the run log already holds a failure,
            // recorded there, so the exit code below and the saved log both show it.
            try {
                service.performRun();
            } catch (const std::exception& e) {
                eventLog.error(e.what());
                if (!runLog->hasFailure()) runLog->addFailure(std::string("Erro: ") + e.what());
            }
            if (runLog->hasFailure()) exitCode = kExitFailed;
            // The summary line is printed only when live progress is drawn.
            if (progress.enabled()) {
                const RunSummary& r = engine.resumo();
                escreve(stdout, "Resumo: " + std::to_string(r.atualizados) + " atualizado(s), " +
                                    std::to_string(r.inalterados) + " já em dia, " + std::to_string(r.falharam) +
                                    " com falha, " + std::to_string(r.arquivados) + " arquivado(s)\n");
            }
            // The run log is saved even after a failed run; a failure to save sets exit code 1 on
            // top of the run's own result.
            try {
                const std::string saved = service.saveRunLog();
                if (person && !saved.empty()) std::printf("Run log saved: %s\n", saved.c_str());
            } catch (const std::exception& e) {
                eventLog.error(e.what());
                exitCode = kExitFailed;
            }
            break;
        case Command::Check:
            exitCode = check(service, engine);
            break;
        default: {
            // StopSignals lives only while the loop runs; the loop's stop callback calls
            // ServiceStop before run returns.
            StopSignals signals(loop);
            service.ServiceStart();
            eventLog.info("service started; service folder " + serviceDir);
            loop.run([&] { service.ServiceStop(); });
            eventLog.info("stop requested; saving the run log and ending");
        }
    }
    // Reached by every command of this function that does not throw.
    service.ServiceDestroy();
    return exitCode;
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
    using namespace tavo;
    // argv[0] is left out, as parseCommandLine expects only the arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    auto cl = parseCommandLine(args);
    if (!cl) {
        std::fprintf(stderr, "tavo-updater: %s\n", cl.error().message.c_str());
        return kExitUsage;
    }
    const std::string exe = executablePath();
    // A folder that is not there is most often a typo; creating it (as the run
    // log's save would) hides the mistake until the first run reports that no
    // settings were found.
    if (!cl->serviceDir.empty() && readsServiceFolder(cl->command) && !directoryExists(cl->serviceDir)) {
        // Checked before any command runs and only for a named folder, since an empty one means
        // the executable's folder.
        std::fprintf(stderr,
                     "tavo-updater: the service folder \"%s\" does not exist. Create it and put TAVO.INI, "
                     "downloadftp.ini and DOWNLOAD_TAVO8_SV.ini in it, or name the right folder with --service-dir.\n",
                     cl->serviceDir.c_str());
        return kExitFailed;
    }
    try {
        switch (cl->command) {
            case Command::Help:
                std::fputs(usageText().c_str(), stdout);
                return kExitOk;
            case Command::Version:
                std::fputs(versionText().c_str(), stdout);
                return kExitOk;
            case Command::Status:
                return status(*cl, exe);
            case Command::Install:
                return install(*cl, exe);
            case Command::Uninstall:
                return uninstall(*cl);
            case Command::Service:
                // Under the service control manager on Windows; plainly on Linux.
                return runAsService(kServiceKeyName, [&] { return runService(*cl, exe); });
            // Tick, RunNow and Check run the service code directly in this process, without the
            // service host.
            default:
                return runService(*cl, exe);
        }
    } catch (const std::exception& e) {
        // An exception escaping any command ends here with one line on stderr and exit code 1.
        std::fprintf(stderr, "tavo-updater: %s\n", e.what());
        return kExitFailed;
    }
}
