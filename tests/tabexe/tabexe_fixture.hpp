#pragma once
// A suite installation for the update database: a program folder with
// TAVO.INI pointing at the test engine, the run log and the settings.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "fb_test_server.hpp"
#include "firebird/connection.hpp"
#include "support/test_support.hpp"
#include "tabexe/tabexe.hpp"

namespace tavo::test {

struct TabExeInstall {
    TempDir program;
    std::string base;  // Caminho_Base_Dados, ending with "TAVO_8/"
    std::map<std::string, std::string> env;
    ServiceConfig config;
    RunLog log;
    bool conexaoOK = false;
    std::unique_ptr<TabExeContext> ctx;
    std::unique_ptr<TConTabEXE> tab;

    // server: "127.1/PORT" or empty (local layout: the embedded engine).
    TabExeInstall(const FirebirdEngine& engine, const std::string& server) {
        static std::atomic<int> n{0};
        base = engine.scratch + "inst" + std::to_string(n++) + "/TAVO_8/";
        std::filesystem::create_directories(base + "TABDEF");
        std::filesystem::create_directories(base + "ARQ2024");
        std::string ini = "[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=" + base + "\r\nSO_Servidor=LINUX\r\n";
        if (!server.empty()) ini += "Servidor=" + server + "\r\n";
        writeFile(program / "TAVO.INI", ini);
        config.tabexePassword = "tx01";
        config.firebirdAdminPassword = engine.adminPassword;
        rebuild();
    }
    void rebuild() {
        tab.reset();
        ctx = std::make_unique<TabExeContext>(TabExeContext{
            HostEnvironment{program.path(), test::environmentFrom(env)},
            config, log, {}});
        tab = std::make_unique<TConTabEXE>(*ctx, conexaoOK);
    }
    std::string fdbFile() const { return base + "TABDEF/TABEXE.FDB"; }
    std::string logText() const {
        std::string s;
        for (const auto& l : log.lines()) s += l + "\n";
        return s;
    }
};

}  // namespace tavo::test
