#include "platform/service_host.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "base/files.hpp"
#include "platform/system.hpp"

namespace tavo {

namespace {
constexpr const char* kDefaultUnitFolder = "/etc/systemd/system";
EventLoop* g_stopLoop = nullptr;

extern "C" void onStopSignal(int) {
    if (g_stopLoop) g_stopLoop->requestStop();
}
}  // namespace

UnitLocation unitLocation() {
    const char* dir = std::getenv("TAVO_UNIT_DIR");
    if (dir && *dir) return {dir, false};
    // systemctl only answers when systemd is the running init (sd_booted's test).
    return {kDefaultUnitFolder, !findOnPath("systemctl").empty() && directoryExists("/run/systemd/system")};
}

std::string quoteSystemdWord(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word)
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == '%' || c == '$' || c == ';') plain = false;
    if (plain) return word;
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        if (c == '%') q += '%';  // a specifier otherwise
        if (c == '$') q += '$';  // a variable otherwise
        q += c;
    }
    return q + "\"";
}

Expected<std::string> installService(const ServiceRegistration& reg, const UnitLocation& where) {
    if (!forceDirectories(where.folder)) return unexpected("Cannot create the unit folder \"" + where.folder + "\"");
    const std::string path = withTrailingSeparator(where.folder) + reg.keyName + ".service";
    std::string exec = quoteSystemdWord(reg.executable);
    if (!reg.extraArgs.empty()) exec += " " + reg.extraArgs;
    const std::string unit =
        "[Unit]\n"
        "Description=" + reg.displayName + "\n"
        "After=network-online.target\n"
        "Wants=network-online.target\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=" + exec + "\n"
        "Restart=on-failure\n"
        "RestartSec=30\n"
        "KillMode=mixed\n"
        "TimeoutStopSec=infinity\n"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n";
    if (auto w = writeFileAtomic(path, unit, 0644); !w) return unexpected(w.error());
    if (where.useSystemctl) {
        if (runAndWait({"systemctl", "daemon-reload"}) != 0 || runAndWait({"systemctl", "enable", reg.keyName + ".service"}) != 0)
            return unexpected("The unit \"" + path + "\" was written but systemctl could not enable it");
    }
    return path;
}

Expected<void> uninstallService(const std::string& keyName, const UnitLocation& where) {
    const std::string path = withTrailingSeparator(where.folder) + keyName + ".service";
    if (where.useSystemctl) runAndWait({"systemctl", "disable", keyName + ".service"});
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return unexpected("Cannot remove the unit \"" + path + "\": " + ec.message());
    if (where.useSystemctl) runAndWait({"systemctl", "daemon-reload"});
    return {};
}

StopSignals::StopSignals(EventLoop& loop) {
    g_stopLoop = &loop;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    g_stopLoop = nullptr;
}

}  // namespace tavo
