// tavo-updater: the update service and its operator commands.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "base/files.hpp"
#include "base/service_config.hpp"
#include "host/paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_log_posix.hpp"
#include "platform/service_host.hpp"
#include "platform/system.hpp"
#include "service/download_service.hpp"

namespace tavo {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Until the update engine is part of the build, a run says so plainly in its
// log and counts as failed: nothing was checked or updated.
class EngineNotBuilt final : public UpdateWork {
public:
    explicit EngineNotBuilt(RunLog*& log) : log_(log) {}
    void disconnectDatabase() override {}
    void createModuleList() override {}
    void carregaModulos() override {}
    void verificaAtualizacoes(bool) override {
        static const char* const kWhy =
            "A verificação de atualizações não faz parte desta versão do serviço: "
            "nenhum arquivo foi verificado ou baixado.";
        if (log_) log_->addFailure(kWhy);
        throw std::runtime_error(kWhy);
    }
    void freeModuleList() override {}

private:
    RunLog*& log_;
};

std::string programName(const std::string& exe) {
    const std::string name = extractFileName(exe);
    return name.empty() ? "tavo-updater" : name;
}

int install(const CommandLine& cl, const std::string& exe) {
    ServiceRegistration reg{kServiceKeyName, kServiceDisplayName, exe, {}};
    if (!cl.serviceDir.empty()) reg.extraArgs = "--service-dir " + quoteSystemdWord(cl.serviceDir);
    auto result = installService(reg, unitLocation());
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        return kExitFailed;
    }
    if (!cl.silent) std::printf("Service installed successfully (%s)\n", result->c_str());
    return kExitOk;
}

int uninstall(const CommandLine& cl) {
    auto result = uninstallService(kServiceKeyName, unitLocation());
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        return kExitFailed;
    }
    if (!cl.silent) std::printf("Service uninstalled successfully\n");
    return kExitOk;
}

int runService(const CommandLine& cl, const std::string& exe) {
    const std::string serviceDir = cl.serviceDir.empty() ? extractFilePath(exe) : cl.serviceDir;
    const bool person = cl.command != Command::Service;
    SyslogEventLog eventLog(programName(exe), /*alsoStderr=*/true);

    SystemClock systemClock;
    std::unique_ptr<ShiftedClock> fixedClock;
    if (cl.at) fixedClock = std::make_unique<ShiftedClock>(*cl.at);
    const Clock& clock = fixedClock ? static_cast<const Clock&>(*fixedClock) : systemClock;

    EventLoop loop(clock);
    const ServiceConfig config = ServiceConfig::load(serviceDir);
    RunLog* runLog = nullptr;
    EngineNotBuilt work(runLog);
    TdmDOWNLOAD_TAVO8_SV service(
        ServiceDeps{HostEnvironment{serviceDir}, clock, loop, eventLog, formatSettingsForLocale(""), work,
                    std::chrono::seconds(config.tickIntervalSeconds)});
    service.ServiceCreate();
    runLog = &service.runLog();

    int exitCode = kExitOk;
    switch (cl.command) {
        case Command::Tick:
            service.onTimer();
            break;
        case Command::RunNow:
            try {
                service.performRun();
            } catch (const std::exception& e) {
                eventLog.error(e.what());
                if (!runLog->hasFailure()) runLog->addFailure(std::string("Erro: ") + e.what());
            }
            if (runLog->hasFailure()) exitCode = kExitFailed;
            try {
                const std::string saved = service.saveRunLog();
                if (person && !saved.empty()) std::printf("Run log saved: %s\n", saved.c_str());
            } catch (const std::exception& e) {
                eventLog.error(e.what());
                exitCode = kExitFailed;
            }
            break;
        default: {
            StopSignals signals(loop);
            service.ServiceStart();
            eventLog.info("service started; service folder " + serviceDir);
            loop.run([&] { service.ServiceStop(); });
            eventLog.info("stop requested; saving the run log and ending");
        }
    }
    service.ServiceDestroy();
    return exitCode;
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
    using namespace tavo;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto cl = parseCommandLine(args);
    if (!cl) {
        std::fprintf(stderr, "tavo-updater: %s\n", cl.error().message.c_str());
        return kExitUsage;
    }
    const std::string exe = executablePath();
    try {
        switch (cl->command) {
            case Command::Help:
                std::fputs(usageText().c_str(), stdout);
                return kExitOk;
            case Command::Version:
                std::printf("tavo-updater %s\n", TAVO_VERSION);
                return kExitOk;
            case Command::Install:
                return install(*cl, exe);
            case Command::Uninstall:
                return uninstall(*cl);
            default:
                return runService(*cl, exe);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-updater: %s\n", e.what());
        return kExitFailed;
    }
}
