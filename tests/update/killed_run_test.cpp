// The executable killed with SIGKILL at chosen points of a run (during a
// transfer, during an extraction, while the update database is made), then the
// service started, which repairs at start, then a second run. After the repair
// every module is its old or its new copy and nothing half-done is left; after
// the second run every module is new. Real servers on loopback, real packages,
// the real executable; its update database is the embedded engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "base/text.hpp"
#include "check_fixture.hpp"
#include "fault_fixture.hpp"
#include "fb_test_server.hpp"

extern char** environ;

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace test::faults;
using test::CatalogueEntry;
using test::peProgram;
using test::readFileOrEmpty;
using test::versionedEntry;
using test::withLibraries;
using test::writeFile;

// A child process of the executable, its output in a file.
class Updater {
public:
    Updater(const std::vector<std::string>& args, const std::string& outFile) {
        std::vector<std::string> argv{TAVO_UPDATER_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        // The environment carries FIREBIRD and FIREBIRD_LOCK for the embedded engine.
        if (posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Updater() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    bool started() const { return pid_ > 0; }
    // True when the process has ended (it is then reaped).
    bool ended() {
        if (pid_ <= 0) return true;
        if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    // Sends the signal and waits for the end; the wait status.
    int stop(int sig) {
        if (pid_ > 0) {
            kill(pid_, sig);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return status_;
    }
    int wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return stop(SIGKILL);
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Polls `done` every few milliseconds until it holds or the process ends or
// the deadline passes; true when it held.
bool waitUntil(Updater& p, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        if (p.ended()) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool folderHas(const std::string& folder, const std::function<bool(const std::string&)>& match) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (match(it->path().filename().string())) return true;
    return false;
}

class KilledRun : public ::testing::Test {
protected:
    // Downloads over FTP are slowed to 256 KiB/s: a package of a few hundred
    // KiB takes seconds, time enough to kill the run in the middle of one.
    static void SetUpTestSuite() { site = new test::VendorSite(256 * 1024); }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }
    void SetUp() override {
        if (!site->failure().empty()) GTEST_SKIP() << site->failure();
        const test::FirebirdEngine& fb = test::firebirdEmbedded();
        for (const auto& d : {servico, programas, tabdef, base + "TABDEF/"}) fs::create_directories(d);
        writeFile(servico + "7z.dll", peProgram(test::kLib7zVersion));
        writeFile(servico + "7za.dll", peProgram(test::kLib7zVersion));
        writeFile(servico + "DOWNLOAD_TAVO8_SV.ini", site->serviceIni() + "[TABEXE]\r\nSENHA=tx01\r\n[FIREBIRD]\r\n" +
                                                        "SENHA_ADMINISTRADOR=" + fb.adminPassword + "\r\n");
        writeFile(servico + "TAVO.INI", "[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=" + base + "\r\nSO_Servidor=LINUX\r\n");
        writeFile(servico + "downloadftp.ini", "[LOCAL]\r\nTIPO=2\r\nCAMINHO=" + programas + "\r\nDEFINICAO=" + tabdef +
                                                  "\r\nACELERADOR=0\r\n");
        useFtp(false);
    }
    void TearDown() override {
        if (!HasFailure()) return;
        std::cerr << "output of the executable:\n" << readFileOrEmpty(output) << "\n";
        std::error_code ec;
        for (fs::directory_iterator it(servico + "DownloadLog", ec), end; !ec && it != end; it.increment(ec))
            std::cerr << "run log " << it->path().filename().string() << ":\n" << readFileOrEmpty(it->path()) << "\n";
    }
    void useFtp(bool ftp) { writeFile(servico + "proxi.txt", ftp ? "\r\n\r\n\r\n\r\nDOWNLOADFTP\r\n\r\n\r\n" : ""); }

    // Publishes the modules (old copies in the program folder); the list
    // order follows the descriptions, so the modules are processed in order.
    void publica(const std::vector<Module>& modules) {
        std::vector<CatalogueEntry> cat;
        char ordem = 'A';
        for (const auto& m : modules) {
            site->publish(1, nomePacote(m.name), pacoteZip({{m.name, m.nova}}));
            cat.push_back(versionedEntry(m.name, std::string(1, ordem++) + " " + m.name, kNova));
            writeFile(programas + m.name, m.velha);
        }
        site->publishCatalogue(1, withLibraries(cat));
    }

    void startAndStopTheService() {
        Updater daemon({"--service-dir", servico}, output);
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitUntil(
            daemon, [&] { return readFileOrEmpty(output).find("service started") != std::string::npos; },
            std::chrono::seconds(30)))
            << "the service did not start";
        const int status = daemon.stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // A run killed with SIGKILL once `killPoint` holds; then the checks that
    // every fault needs: whole modules after the kill's repair at service
    // start, all new after the next run.
    void killAndRepair(const std::vector<Module>& modules, const std::function<bool()>& killPoint,
                       const std::string& what, std::chrono::seconds limit = std::chrono::seconds(120)) {
        {
            Updater run({"--service-dir", servico, "--run-now"}, output);
            ASSERT_TRUE(run.started());
            ASSERT_TRUE(waitUntil(run, killPoint, limit)) << "the run never reached " << what;
            const int status = run.stop(SIGKILL);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended on its own before it could be killed " << what;
        }
        for (const auto& m : modules) {
            const std::string s = estado(programas, m);
            const bool aside = s == "missing" && fs::exists(programas + m.name + "_old");
            EXPECT_TRUE(s == "velha" || s == "nova" || aside) << "killed " << what << ": " << m.name << " is " << s;
        }

        // The service starts: it repairs before anything else.
        startAndStopTheService();
        expectWhole(programas, modules, "after the repair at service start (killed " + what + ")");
        EXPECT_EQ(juntos(restos(programas, false)), "") << "after the repair at service start";

        // And the next run brings every module up to date, with nothing left.
        {
            Updater run({"--service-dir", servico, "--run-now"}, output);
            ASSERT_TRUE(run.started());
            const int status = run.wait(std::chrono::seconds(300));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run failed";
        }
        expectAllNew(programas, modules, "after the second run (killed " + what + ")");
        EXPECT_EQ(juntos(restos(programas)), "") << "after the second run";
    }

    // The archive step opens (here: creates) TABEXE.FDB after the tidy-up;
    // its file appearing is the first sign of that step.
    std::vector<Module> killWhileTheDatabaseIsMade() {
        std::vector<Module> modules;
        for (const char* n : {"um.exe", "dois.exe", "tres.exe"})
            modules.push_back({n, programa(kVelha, 1024, rng), programa(kNova, 64 * 1024, rng)});
        publica(modules);
        killAndRepair(
            modules,
            [&] { return folderHas(base, [](const std::string& n) { return upperAscii(n).rfind("TABEXE.FDB", 0) == 0; }); },
            "in the archive step");
        return modules;
    }

    static test::VendorSite* site;
    test::TempDir dir;
    std::string servico = dir / "servico/";
    std::string programas = dir / "programas/";
    std::string tabdef = dir / "tabdef/";
    std::string base = dir / "TAVO_8/";
    std::string output = dir / "saida.txt";
    std::mt19937 rng{1234};
};
test::VendorSite* KilledRun::site = nullptr;

TEST_F(KilledRun, DuringATransfer) {
    useFtp(true);
    std::vector<Module> modules;
    for (const char* n : {"alfa.exe", "delta.exe", "gama.exe"})
        modules.push_back({n, programa(kVelha, 1024, rng), programa(kNova, 512 * 1024, rng)});
    publica(modules);
    // The second module's package is on its way: the first is already new
    // (with its "_old" beside it), the second is only its "_old".
    killAndRepair(
        modules,
        [&] {
            return folderHas(programas, [](const std::string& n) {
                return n.rfind(".delta.zip.", 0) == 0 && ehArquivoTemporarioDeTransferencia(n);
            });
        },
        "during a transfer");
}

TEST_F(KilledRun, ATransferStoppedBySigtermIsResumedByTheNextRun) {
    useFtp(true);
    std::vector<Module> modules{{"grande.exe", programa(kVelha, 1024, rng), programa(kNova, 1536 * 1024, rng)}};
    publica(modules);
    const auto pacote = fs::file_size(site->packageFolder(1) + "grande.zip");
    const std::string parcial = programas + ".grande.zip.tavo-partial";
    const auto retrs = [&] {
        std::vector<std::int64_t> bytes;
        for (const auto& l : test::fileLines(site->ftpRoot() + "ftp.log"))
            if (l.find("RETR ") != std::string::npos && l.find("grande.zip") != std::string::npos)
                bytes.push_back(std::stoll(l.substr(l.find(" bytes=") + 7)));
        return bytes;
    };
    const std::size_t antes = retrs().size();
    {
        Updater run({"--service-dir", servico, "--run-now"}, output);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitUntil(
            run, [&] { std::error_code ec; return fs::file_size(parcial, ec) >= 256 * 1024 && !ec; },
            std::chrono::seconds(120)))
            << "the transfer never got going";
        run.stop(SIGTERM);
    }
    ASSERT_TRUE(fs::exists(parcial));
    const auto kept = fs::file_size(parcial);
    EXPECT_LT(kept, pacote);

    startAndStopTheService();
    EXPECT_EQ(fs::file_size(parcial), kept) << "the repair at service start keeps what a resume needs";
    expectWhole(programas, modules, "after the repair at service start");

    {
        Updater run({"--service-dir", servico, "--run-now"}, output);
        ASSERT_TRUE(run.started());
        const int status = run.wait(std::chrono::seconds(300));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run failed";
    }
    expectAllNew(programas, modules, "after the second run");
    EXPECT_EQ(juntos(restos(programas)), "");
    const auto depois = retrs();
    ASSERT_GE(depois.size(), antes + 2);
    EXPECT_EQ(depois.back(), static_cast<std::int64_t>(pacote - kept)) << "the second run fetched only the rest";
}

TEST_F(KilledRun, DuringAnExtraction) {
    std::vector<Module> modules{{"antes.exe", programa(kVelha, 1024, rng), programa(kNova, 64 * 1024, rng)},
                                {"enorme.exe", programa(kVelha, 1024, rng), peProgram(kNova, 256u << 20)},
                                {"depois.exe", programa(kVelha, 1024, rng), programa(kNova, 64 * 1024, rng)}};
    publica(modules);
    killAndRepair(
        modules,
        [&] {
            return folderHas(programas, [](const std::string& n) {
                return n.rfind(".enorme.exe", 0) == 0 && ehArquivoTemporarioDeExtracao(n);
            });
        },
        "during an extraction");
}

TEST_F(KilledRun, WhileTheUpdateDatabaseIsMade) { killWhileTheDatabaseIsMade(); }

// A creation killed half-way must not leave a TABEXE.FDB that cannot be
// opened ("File size is less than expected"): every later run that downloads
// something would then fail at the archive step.
TEST_F(KilledRun, LaterRunsGetPastAHalfMadeDatabase) {
    std::vector<Module> modules = killWhileTheDatabaseIsMade();
    if (HasFatalFailure()) return;
    Module& dois = modules[1];
    dois.velha = dois.nova;
    dois.nova = programa({3, 0, 0, 0}, 64 * 1024, rng);
    site->publish(1, nomePacote(dois.name), pacoteZip({{dois.name, dois.nova}}));
    std::vector<CatalogueEntry> cat;
    for (const auto& m : modules)
        cat.push_back(versionedEntry(m.name, m.name, &m == &dois ? std::array<std::uint16_t, 4>{3, 0, 0, 0} : kNova));
    site->publishCatalogue(1, withLibraries(cat));
    Updater run({"--service-dir", servico, "--run-now"}, output);
    ASSERT_TRUE(run.started());
    const int status = run.wait(std::chrono::seconds(300));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run after the interrupted database failed";
    expectAllNew(programas, modules, "after an update over the interrupted database");
}

}  // namespace
}  // namespace tavo
