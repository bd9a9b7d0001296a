// The operator's --check, run by the built executable against the demo
// vendor site served on loopback: which rows it marks for a fresh program
// folder, after a run, and after the next release, and how it fails when no
// site answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

constexpr const char* kCheckFailed = "Ocorreram problemas e a Verificação de Atualização não foi Realizada!";

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Runs with a UTF-8 locale unless `locale` names another: what a person's
// terminal shows depends on it.
Outcome run(std::vector<std::string> argv, const std::string& locale = "C.UTF-8") {
    argv.insert(argv.begin(), {"/usr/bin/env", "LC_ALL=" + locale});
    auto r = runCaptured(argv, std::chrono::seconds(60));
    if (!r) return {-1, "", r.error().message};
    EXPECT_FALSE(r->timedOut) << argv[0];
    return {r->exitCode, r->out, r->err};
}

// A service folder, a program folder and a database folder that point at the
// download servers on `port`; the second one is chosen unless `firstServer`.
struct Installation {
    test::TempDir dir;
    std::string svc = dir / "servico/";
    std::string prog = dir / "programas/";

    explicit Installation(int port, bool firstServer = false) {
        const std::string base = dir / "dados/TAVO_8/";
        std::filesystem::create_directories(svc);
        std::filesystem::create_directories(prog);
        std::filesystem::create_directories(base + "TABDEF");
        const std::string site = "http://127.0.0.1:" + std::to_string(port) + "/files/";
        test::writeFile(svc + "TAVO.INI", "[TAVO]\nAno=2025\nSO_Servidor=LINUX\nCaminho_Base_Dados=" + base + "\n");
        test::writeFile(svc + "downloadftp.ini",
                        "[LOCAL]\nTIPO=2\nCAMINHO=" + prog + "\nDEFINICAO=" + base + "TABDEF/\nACELERADOR=0\n" +
                            (firstServer ? "SERVIDOR_FTP_1=1\n" : ""));
        test::writeFile(svc + "DOWNLOAD_TAVO8_SV.ini",
                        "[SERVIDOR_1]\nHTTP=" + site + "\n[SERVIDOR_2]\nHTTP=" + site +
                            "web/\nDOMINIO=e2e\n[TABEXE]\nSENHA=e2e-senha\n[INSTALADORES]\n"
                            "INSTALADOR_1=instalador_tavo8_1.exe\n[TRANSFERENCIA]\nTEMPO_CONEXAO=5\n"
                            "TEMPO_SEM_PROGRESSO=10\nPAUSA_SEGUNDOS=0\n");
    }
    Outcome check(const std::string& locale = "C.UTF-8") const {
        return run({TAVO_UPDATER_EXE, "--service-dir", svc, "--check"}, locale);
    }
    Outcome runNow() const { return run({TAVO_UPDATER_EXE, "--service-dir", svc, "--run-now"}); }
};

// The check table's rows: file name -> marked ("[x]") or not ("[ ]").
std::map<std::string, bool> marks(const std::string& table) {
    std::map<std::string, bool> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[x]", 0) != 0 && line.rfind("[ ]", 0) != 0) continue;
        std::istringstream words(line.substr(3));
        std::string name;
        words >> name;
        rows[name] = line[1] == 'x';
    }
    return rows;
}

std::map<std::string, bool> allMarked(bool marked) {
    std::map<std::string, bool> rows;
    for (const char* name : {"contabil.exe", "orcamento.exe", "tesouraria.exe", "relatorios.dll", "ajuda.chm",
                             "leia.txt", "instalador_tavo8_1.exe"})
        rows[name] = marked;
    return rows;
}

class DemoSiteCheck : public ::testing::Test {
protected:
    test::ScriptServer http{"http-server.sh"};

    void SetUp() override { ASSERT_EQ(http.failure(), ""); }
    void publish(int release, const char* server = "second") {
        const Outcome o = run({TAVO_DEMO_SITE_EXE, "--server", server, "--release", std::to_string(release),
                               http.dir() + "www"});
        ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    }
    int port() const { return http.port("HTTP_PORT"); }
};

TEST_F(DemoSiteCheck, AFreshProgramFolderIsOfferedEveryFileButTheArchiveLibraries) {
    publish(1);
    Installation inst(port());
    const Outcome o = inst.check();
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_EQ(marks(o.out), allMarked(true)) << o.out;
    EXPECT_NE(o.out.find("Existem 7 Arquivos Disponíveis para Atualização\n"), std::string::npos) << o.out;
    // A check keeps the archive libraries current as a run does, and fetches
    // nothing else.
    EXPECT_TRUE(std::filesystem::exists(inst.svc + "7z.dll"));
    EXPECT_TRUE(std::filesystem::exists(inst.svc + "7za.dll"));
    EXPECT_EQ(test::folderEntries(inst.prog), (std::vector<std::string>{"7z.dll", "7za.dll"}));
}

TEST_F(DemoSiteCheck, ALatinOneTerminalGetsLatinOneText) {
    publish(1);
    Installation inst(port());
    const Outcome o = inst.check("pt_BR.ISO-8859-1");
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Existem 7 Arquivos Dispon\xEDveis para Atualiza\xE7\xE3o\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("M\xD3" "DULOS DO SISTEMA"), std::string::npos) << o.out;
}

TEST_F(DemoSiteCheck, TheFirstServersLayoutServesTheFirstServer) {
    publish(1, "first");
    Installation inst(port(), /*firstServer=*/true);
    const Outcome o = inst.check();
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_EQ(marks(o.out), allMarked(true)) << o.out;
}

TEST_F(DemoSiteCheck, AfterARunOnlyTheProgramOfTheNextReleaseIsMarked) {
    publish(1);
    Installation inst(port());
    const Outcome first = inst.runNow();
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    // The installer arrived executable and was run.
    EXPECT_TRUE(std::filesystem::exists(inst.prog + "instalador_executado.txt")) << first.out;

    const Outcome current = inst.check();
    ASSERT_EQ(current.exitCode, 0) << current.out << current.err;
    EXPECT_EQ(marks(current.out), allMarked(false)) << current.out;
    EXPECT_NE(current.out.find("Nenhuma Atualização no Momento...\n"), std::string::npos) << current.out;

    publish(2);
    const Outcome next = inst.check();
    ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
    auto expected = allMarked(false);
    expected["contabil.exe"] = true;
    EXPECT_EQ(marks(next.out), expected) << next.out;
    EXPECT_NE(next.out.find("Existe 1 Arquivo Disponível para Atualização\n"), std::string::npos) << next.out;
}

TEST(DemoSiteCheckWithoutSite, FailsWithTheCheckMessageAndExitCode1) {
    int port = 0;
    {
        test::ScriptServer gone("http-server.sh");
        ASSERT_EQ(gone.failure(), "");
        port = gone.port("HTTP_PORT");
    }  // stopped: nothing answers on that port now
    Installation inst(port);
    const Outcome o = inst.check();
    EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
    EXPECT_NE(o.err.find(kCheckFailed), std::string::npos) << o.err;
    EXPECT_TRUE(marks(o.out).empty()) << o.out;
}

}  // namespace
}  // namespace tavo
