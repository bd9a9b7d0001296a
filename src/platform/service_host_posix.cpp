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

// systemctl only answers when systemd is the running init (sd_booted's test).
bool systemdRunning() { return !findOnPath("systemctl").empty() && directoryExists("/run/systemd/system"); }
}  // namespace

UnitLocation unitLocation() {
    const char* dir = std::getenv("TAVO_UNIT_DIR");
    if (dir && *dir) return {dir, false};
    return {kDefaultUnitFolder, systemdRunning()};
}

std::string unitFilePath(const std::string& keyName, const UnitLocation& where) {
    return withTrailingSeparator(where.folder) + keyName + ".service";
}

std::string findUnitFile(const std::string& keyName, const UnitLocation& where) {
    const std::string own = unitFilePath(keyName, where);
    if (fileExists(own)) return own;
    if (where.folder != kDefaultUnitFolder) return {};
    for (const char* folder : {"/usr/local/lib/systemd/system", "/usr/lib/systemd/system", "/lib/systemd/system"}) {
        const std::string packaged = unitFilePath(keyName, {folder, false});
        if (fileExists(packaged)) return packaged;
    }
    return {};
}

std::optional<bool> serviceIsActive(const std::string& keyName) {
    if (!systemdRunning()) return std::nullopt;
    const int status = runAndWait({"systemctl", "is-active", "--quiet", keyName + ".service"});
    if (status < 0) return std::nullopt;
    return status == 0;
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

std::string quoteServiceWord(const std::string& word) { return quoteSystemdWord(word); }

int runAsService(const std::string& /*keyName*/, const std::function<int()>& body) { return body(); }

namespace {
// A path for ReadWritePaths=: quoted when it holds blanks or quotes; "%"
// doubled because specifiers are expanded there. The leading "-" lets the
// service start while the folder is missing (the run then reports it).
std::string optionalPathWord(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string word = "-";
    bool quote = false;
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\') quote = true;
        if (c == '"' || c == '\\') word += '\\';
        if (c == '%') word += '%';
        word += c;
    }
    return quote ? "\"" + word + "\"" : word;
}
}  // namespace

std::string unitText(const ServiceRegistration& reg) {
    std::string exec = quoteSystemdWord(reg.executable);
    if (!reg.extraArgs.empty()) exec += " " + reg.extraArgs;
    std::string unit =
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
        // SIGTERM reaches the service alone, so that a run in progress finishes first.
        "KillMode=mixed\n"
        "TimeoutStopSec=infinity\n"
        "StandardOutput=journal\n"
        "StandardError=journal\n"
        // The operating system's own folders stay read-only. The suite's program,
        // catalogue and database folders come from TAVO.INI, which may change at
        // any tick, so they are not listed: "full" (not "strict") leaves /srv,
        // /opt, /var and /home writable. The service folder is listed for the
        // case where it lies under /usr or /etc. A drop-in can tighten this.
        "ProtectSystem=full\n";
    if (!reg.serviceDir.empty()) unit += "ReadWritePaths=" + optionalPathWord(reg.serviceDir) + "\n";
    unit +=
        "PrivateTmp=yes\n"
        "NoNewPrivileges=yes\n"
        "RestrictSUIDSGID=yes\n"
        "ProtectKernelTunables=yes\n"
        "ProtectKernelModules=yes\n"
        "ProtectKernelLogs=yes\n"
        "ProtectControlGroups=yes\n"
        "ProtectHostname=yes\n"
        "RestrictRealtime=yes\n"
        "LockPersonality=yes\n"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n";
    return unit;
}

Expected<std::string> installService(const ServiceRegistration& reg, const UnitLocation& where) {
    if (!forceDirectories(where.folder)) return unexpected("Cannot create the unit folder \"" + where.folder + "\"");
    const std::string path = unitFilePath(reg.keyName, where);
    const std::string unit = unitText(reg);
    if (auto w = writeFileAtomic(path, unit, 0644); !w) return unexpected(w.error());
    if (where.useSystemctl) {
        if (runAndWait({"systemctl", "daemon-reload"}) != 0 || runAndWait({"systemctl", "enable", reg.keyName + ".service"}) != 0)
            return unexpected("The unit \"" + path + "\" was written but systemctl could not enable it");
    }
    return path;
}

Expected<void> uninstallService(const std::string& keyName, const UnitLocation& where) {
    const std::string path = unitFilePath(keyName, where);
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
