#pragma once
// An installation of the update engine against a VendorSite: a service folder
// holding the archive libraries, a program folder, a catalogue folder, the
// settings as a reload would leave them, a run log. Connectivity is a fixed
// answer (the test machine's own network is not the test's to decide); the
// clock, transfers, archives and files are real.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/run_log.hpp"
#include "fb_test_server.hpp"
#include "platform/clock.hpp"
#include "platform/connectivity.hpp"
#include "platform/file_times.hpp"
#include "support/test_support.hpp"
#include "update/update_engine.hpp"
#include "vendor_site.hpp"

namespace tavo::test {

inline constexpr std::array<std::uint16_t, 4> kLib7zVersion{19, 0, 0, 0};

// The two archive libraries' entries every vendor catalogue carries.
inline std::vector<CatalogueEntry> withLibraries(std::vector<CatalogueEntry> entries) {
    entries.push_back(versionedEntry("7z.dll", "Biblioteca 7-Zip", kLib7zVersion));
    entries.push_back(versionedEntry("7za.dll", "Biblioteca 7-Zip autônoma", kLib7zVersion));
    return entries;
}

struct CheckInstall {
    VendorSite& site;
    TempDir dir;
    std::string servico = dir / "servico/";
    std::string programas = dir / "programas/";
    std::string tabdef = dir / "tabdef/";
    ServiceSettings settings;
    RunLog log;
    FixedConnectivity online{true};
    SystemClock clock;
    MemoryEventLog events;
    ServiceConfig config;
    std::unique_ptr<UpdateEngine> engine;

    explicit CheckInstall(VendorSite& s) : site(s), config(s.config()) {
        std::filesystem::create_directories(servico);
        std::filesystem::create_directories(programas);
        std::filesystem::create_directories(tabdef);
        // The libraries are current: a check fetches only the catalogue.
        writeFile(servico + "7z.dll", peProgram(kLib7zVersion));
        writeFile(servico + "7za.dll", peProgram(kLib7zVersion));
        settings.CAM_ARQ_ATUALIZA = programas;
        settings.CAM_TABDEF = tabdef;
        settings.OPC_SERVIDOR_DOWNLOAD = 0;  // the second server, where tests publish by default
        FormatSettings fs;
        engine = std::make_unique<UpdateEngine>(UpdateEngineDeps{
            HostEnvironment{servico}, clock, nullptr, events, fs, online, nullptr, [this] { return config; }});
        engine->bind(settings, [this] { return &log; });
    }

    // A check as a scheduled run makes it (module list first).
    bool check(bool automatico = true) {
        engine->createModuleList();
        engine->carregaModulos();
        return engine->verificaAtualizacoes(automatico);
    }
    const ModuleRow* row(const std::string& caption) const {
        for (const auto& r : engine->frmListaModulos()->lista)
            if (r.caption == caption) return &r;
        return nullptr;
    }
    bool marked(const std::string& caption) const {
        const ModuleRow* r = row(caption);
        return r && r->checked;
    }
    void local(const std::string& name, const std::string& bytes) { writeFile(programas + name, bytes); }
    void localAt(const std::string& name, const std::string& bytes, const DateTime& when) {
        local(name, bytes);
        ASSERT_TRUE(defineHoraLocalDeEscrita(programas + name, when));
    }
    std::string logText() const {
        std::string s;
        for (const auto& l : log.lines()) s += l + "\n";
        return s;
    }
    bool logHas(const std::string& line) const {
        for (const auto& l : log.lines())
            if (l == line) return true;
        return false;
    }
};

// TAVO.INI of the service folder names where TABEXE.FDB lives: a local path
// opens with the embedded engine, "Servidor=" goes to a server. Returns the
// database folder (Caminho_Base_Dados).
inline std::string useDatabase(CheckInstall& install, const FirebirdEngine& engine, const std::string& server) {
    static int n = 0;
    const std::string base = engine.scratch + "inst" + std::to_string(n++) + "/TAVO_8/";
    std::filesystem::create_directories(base + "TABDEF");
    std::string ini = "[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=" + base + "\r\nSO_Servidor=LINUX\r\n";
    if (!server.empty()) ini += "Servidor=" + server + "\r\n";
    writeFile(install.servico + "TAVO.INI", ini);
    install.config.tabexePassword = "tx01";
    install.config.firebirdAdminPassword = engine.adminPassword;
    return base;
}

// A suite whose tests share one vendor site, started once for the suite; a
// test is skipped, naming the script, when the site could not start.
class SharedVendorSite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site = new VendorSite(); }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }
    void SetUp() override {
        if (!site->failure().empty()) GTEST_SKIP() << site->failure();
    }
    static inline VendorSite* site = nullptr;
};

// Each test also gets its own installation, and a failing test prints the
// run log and the event log.
class VendorSiteTest : public SharedVendorSite {
protected:
    void SetUp() override {
        SharedVendorSite::SetUp();
        if (IsSkipped()) return;
        install = std::make_unique<CheckInstall>(*site);
    }
    void TearDown() override {
        if (!HasFailure() || !install) return;
        std::cerr << "run log:\n" << install->logText();
        for (const auto& e : install->events.errors) std::cerr << "event log: " << e << "\n";
    }
    std::unique_ptr<CheckInstall> install;
};

}  // namespace tavo::test
