// tavo-demo-site: writes the demo vendor's download site into a folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_site.hpp"

namespace {

// The default server here is the second one, and release numbers run from 1 to 1000, as main
// enforces.
constexpr const char* kUsage =
    "usage: tavo-demo-site [--server first|second] [--release N] FOLDER\n"
    "  Writes release N (default 1) of the demo suite into FOLDER, the folder an\n"
    "  HTTP server publishes, in the first or the second (default) download\n"
    "  server's layout: the catalogue versao.zip, one package per program, the\n"
    "  help file, the read-me, the installer and the archive libraries. Each\n"
    "  release after the first publishes a newer contabil.exe; nothing else changes.\n";

// With a reason, the reason and the usage go to stderr and the exit status is 2. Without one, as
// for --help, the usage goes to stdout and the status is 0.
int usage(const char* why) {
    if (why) std::fprintf(stderr, "tavo-demo-site: %s\n", why);
    std::fputs(kUsage, why ? stderr : stdout);
    return why ? 2 : 0;
}

// Pads a single digit, so 7 becomes "07".
std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

int main(int argc, char** argv) {
    using namespace tavo;
    const std::vector<std::string> args(argv + 1, argv + argc);
    demo::Server server = demo::Server::Second;
    int release = 1;
    std::string folder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return usage(nullptr);
        if (a == "--server" || a == "--release") {
            if (i + 1 >= args.size()) return usage((a + " needs a value").c_str());
            // The value is consumed here, so the loop goes on with the next argument.
            const std::string& v = args[++i];
            if (a == "--server") {
                if (v != "first" && v != "second") return usage("--server is first or second");
                server = v == "first" ? demo::Server::First : demo::Server::Second;
            } else {
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                // Rejects "", "3x", "0" and anything above 1000, since end must reach the string's
                // terminator.
                if (v.empty() || *end != '\0' || n < 1 || n > 1000) return usage("--release is a number from 1");
                release = static_cast<int>(n);
            }
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (folder.empty()) {
            folder = a;
        } else {
            return usage("one folder only");
        }
    }
    if (folder.empty()) return usage("the folder is missing");

    auto site = demo::writeSite(folder, server, release);
    if (!site) {
        std::fprintf(stderr, "tavo-demo-site: %s\n", site.error().message.c_str());
        return 1;
    }
    std::printf("Release %d published in %s\n", release, site->packageFolder.c_str());
    for (const auto& e : site->catalogue) {
        // Prints the date as day/month/year hours:minutes, for example 03/03/2025 09:00.
        const std::string when = twoDigits(e.data.day) + "/" + twoDigits(e.data.month) + "/" +
                                 std::to_string(e.data.year) + " " + twoDigits(e.data.hour) + ":" + twoDigits(e.data.minute);
        // An entry with an empty version string shows "-" in the version column.
        std::printf("  %-24s %-10s %s  %9.2f KB\n", e.arquivo.c_str(), e.versaoStr.empty() ? "-" : e.versaoStr.c_str(),
                    when.c_str(), e.tamanho);
    }
    return 0;
}
