// How much memory archiving one large package costs: the package (200 MiB by
// default) beside its executable is stored through gravaArquivosTabEXE, on
// the embedded engine (the engine's page cache then counts too) or on a
// private test server. The peak resident size is reset just before the call
// (clear_refs), so the figure is the call's own growth, not what setting up
// the database reached. Target: under 32 MB.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "base/files.hpp"
#include "base/service_config.hpp"
#include "platform/pe_builder.hpp"
#include "tabexe/tabexe.hpp"
#include "update/update_archive.hpp"

namespace {

// TAVO_SOURCE_DIR is a compile-time macro, so the script path is fixed when the program is built.
const std::string kScript = std::string(TAVO_SOURCE_DIR) + "/scripts/firebird-server.sh";

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const std::string& field) {
    // Finds the line starting "field:", for example "VmHWM:    123456 kB". strtol skips the spaces
    // and stops at " kB", giving 123456. Returns -1 if no line matches.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Writing "5" to clear_refs makes Linux reset the peak resident size (VmHWM) to the current one.
// The result says whether the write succeeded and is printed with the figures.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// Runs the script's command on the scratch folder, with all output going to script.out. It then
// reads KEY=VALUE lines, split at the first '=' so values may contain '='. A non-zero exit throws.
std::map<std::string, std::string> runScript(const std::string& command, const std::string& scratch) {
    const std::string outFile = scratch + "/script.out";
    const std::string cmd = "'" + kScript + "' " + command + " '" + scratch + "' >'" + outFile + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("scripts/firebird-server.sh " + command + " failed");
    std::map<std::string, std::string> kv;
    std::ifstream in(outFile);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// Random bytes, written a MiB at a time: the package never sits in memory.
void writePackage(const std::string& path, std::size_t mib) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1u << 20, '\0');
    // Seed 200 makes the package identical between runs. Each MiB chunk is refilled with fresh
    // numbers, so no two chunks repeat.
    std::mt19937_64 rng(200);
    for (std::size_t m = 0; m < mib; ++m) {
        for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            const auto v = rng();
            chunk.replace(i, 8, reinterpret_cast<const char*>(&v), 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    // The stream state is checked once at the end, and a failed write anywhere leaves it false.
    if (!out) throw std::runtime_error("could not write " + path);
}

// Any version above zero will do.
std::string peWithVersion() {
    tavo::test::PeSpec spec;
    spec.fileVersion = {8, 1, 0, 12};
    return tavo::test::buildPe(spec);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "embedded";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    if (mode != "embedded" && mode != "server") {
        std::cerr << "usage: " << argv[0] << " [embedded|server] [MiB]\n";
        return 2;
    }
    char tmpl[] = "/tmp/tavo-archive-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    // Static so that the capture-less atexit lambda can reach it.
    static std::string scratch;
    scratch = tmpl;
    // Registered before the client is loaded, so it runs after the client's
    // own shutdown, which still needs the lock folder.
    std::atexit([] { std::system(("rm -rf '" + scratch + "'").c_str()); });
    int rc = 0;
    try {
        // "start" runs a server and "prepare" only lays out the folders. Both print FIREBIRD and
        // FIREBIRD_LOCK; PORT is used only in server mode.
        auto kv = runScript(mode == "server" ? "start" : "prepare", scratch);
        setenv("FIREBIRD", kv["FIREBIRD"].c_str(), 1);
        setenv("FIREBIRD_LOCK", kv["FIREBIRD_LOCK"].c_str(), 1);
        const std::string program = scratch + "/program/";
        const std::string base = scratch + "/base/TAVO_8/";
        tavo::forceDirectories(program);
        tavo::forceDirectories(base + "TABDEF");
        // INI lines end in CRLF. Only server mode adds a Servidor entry, pointing at the started
        // server's port.
        std::string ini = "[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=" + base + "\r\nSO_Servidor=LINUX\r\n";
        if (mode == "server") ini += "Servidor=127.1/" + kv["PORT"] + "\r\n";
        if (!tavo::writeFileAtomic(program + "TAVO.INI", ini)) throw std::runtime_error("TAVO.INI");
        if (!tavo::writeFileAtomic(program + "GRANDE.EXE", peWithVersion())) throw std::runtime_error("GRANDE.EXE");
        writePackage(program + "GRANDE.zip", mib);

        tavo::ServiceConfig config;
        config.tabexePassword = "tx01";
        const char* pw = std::getenv("FIREBIRD_ADMIN_PASSWORD");
        config.firebirdAdminPassword = pw ? pw : "masterkey";
        tavo::RunLog log;
        bool conexaoOK = false;
        tavo::TabExeContext ctx{tavo::HostEnvironment{program, [](const std::string&) {
                                                          return std::optional<std::string>{};
                                                      }},
                                config, log, {}};
        tavo::TConTabEXE tab(ctx, conexaoOK);
        // Both the returned result and Connected() must hold. When the call succeeded but no
        // connection exists, the message comes from the run log.
        if (auto r = tab.abreConexaoTabEXE(); !r || !tab.Connected()) {
            throw std::runtime_error("update database: " + (r ? log.text() : r.error().message));
        }
        int erros = 0;
        tavo::FormatSettings fs;
        tavo::UpdateArchiveContext actx{tab, log, conexaoOK, erros, fs};

        const long rssBefore = statusKiB("VmRSS");
        const long hwmSetup = statusKiB("VmHWM");
        // The peak is reset after every setup step, so setup's own growth stays out of the
        // measurement.
        const bool reset = resetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        const bool stored = tavo::gravaArquivosTabEXE(actx, program + "GRANDE.EXE", "GRANDE.EXE", "bench", "1",
                                                      "8.1.0.12", "01/03/2024", "14:30:00", "1", "A", "bench", 45352.6);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const long hwmAfter = statusKiB("VmHWM");
        // Reads the stored blob's length back from the database. It is -1 if the query fails or
        // returns no rows.
        auto size = tab.cdsBusca("SELECT OCTET_LENGTH(ARQUIVOSALVO) FROM ATUALIZACAO");
        const long long storedBytes = size && !size->empty() ? size->rows[0][0].integer : -1;

        // Peak after the call minus RSS before it, converted from KiB to MB. For example, a rise
        // of 30,000 KiB gives 30,000 × 1024 / 1e6 = 30.72 MB, a PASS. If the reset failed, the
        // peak still includes setup.
        const double growthMB = static_cast<double>(hwmAfter - rssBefore) * 1024 / 1e6;
        std::printf("mode=%s package_MiB=%zu stored=%d stored_bytes=%lld seconds=%.2f MiB_per_s=%.1f\n",
                    mode.c_str(), mib, stored ? 1 : 0, storedBytes, seconds, static_cast<double>(mib) / seconds);
        std::printf("VmRSS_before_kB=%ld VmHWM_setup_kB=%ld peak_reset=%d VmHWM_after_kB=%ld growth_MB=%.1f "
                    "target_MB=32 %s\n",
                    rssBefore, hwmSetup, reset ? 1 : 0, hwmAfter, growthMB, growthMB < 32 ? "PASS" : "FAIL");
        if (!log.lines().empty()) std::printf("run log:\n%s", log.text().c_str());
        // Exit 1 unless the call stored the package, the stored length equals mib << 20 (200 MiB
        // gives 209,715,200 bytes) and growth stays under 32 MB.
        if (!stored || storedBytes != static_cast<long long>(mib) << 20 || growthMB >= 32) rc = 1;
        tab.Disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    // The server is stopped even after a failure. Errors from stopping are printed but leave rc
    // unchanged.
    if (mode == "server") {
        try { runScript("stop", scratch); } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    }
    std::fflush(stdout);
    return rc;
}
