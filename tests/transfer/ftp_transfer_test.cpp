// FTP transfers against a real server (scripts/ftp-server.sh, pyftpdlib) on
// loopback. Both download servers' accounts live on it; the host text tells
// them apart as it does in the field: "127.0.0.1" is configured as the first
// server's host, "localhost" reaches the same server as the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/event_log.hpp"
#include "transfer/download_module.hpp"
#include "transfer/ftp_download_window.hpp"
#include "transfer/sha256.hpp"
#include "support/script_server.hpp"

namespace tavo {
namespace {

using test::ScriptServer;
namespace fs = std::filesystem;

// Both accounts live on one script server. The tests search traces and logs for these passwords to
// show they never appear.
const std::map<std::string, std::string> kAccounts{{"FTP_USER1", "usuarioftp1"},
                                                   {"FTP_PASS1", "senha-ftp-um14"},
                                                   {"FTP_USER2", "usuario02"},
                                                   {"FTP_PASS2", "senha-do-segundo-ftp22"}};

class FtpTransfer : public ::testing::Test {
protected:
    // One server serves the whole suite. Tests that need a slow link or a link that breaks start
    // their own server.
    static void SetUpTestSuite() { server = new ScriptServer("ftp-server.sh", {}, kAccounts); }
    static void TearDownTestSuite() { delete server; }

    void SetUp() override {
        // A non-empty failure() means the script did not start, and every test stops here.
        ASSERT_EQ(server->failure(), "") << "scripts/ftp-server.sh";
        // Each protocol line of the transfer is collected for the command and password checks.
        env.debugTrace = [this](std::string_view l) { trace.emplace_back(l); };
        configure(*server);
        // The package is 200 KiB, and the second layout's copy has an extra "2", so the content
        // shows which server row answered.
        pkg = std::string(200 * 1024, 'p');
        put(server->dir(), "first/contabilidade/tavo8zip/folha.zip", pkg);
        put(server->dir(), "second/web/contabilidade/tavo8zip/folha.zip", pkg + "2");
        put(server->dir(), "first/contabilidade/versao.xml", "<catalogue 1/>");
        put(server->dir(), "second/web/contabilidade/versao.xml", "<catalogue 2/>");
    }

    void configure(const ScriptServer& s) {
        const int port = s.port("FTP_PORT");
        config.servers[0] = {"http://127.0.0.1/", "127.0.0.1", port, "first", kAccounts.at("FTP_USER1"), kAccounts.at("FTP_PASS1")};
        config.servers[1] = {"http://localhost/web/", "localhost", port, "second", kAccounts.at("FTP_USER2"), kAccounts.at("FTP_PASS2")};
        config.connectTimeoutSeconds = 5;
        config.stallTimeoutSeconds = 5;
        // With no retries and no pause, a failure ends the transfer at once.
        config.transferRetries = 0;  // the retry tests ask for them
        config.retryPauseSeconds = 0;
    }

    static void put(const std::string& root, const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(root + rel).parent_path());
        test::writeFile(root + rel, content);
    }

    // All timers and pauses are set to zero so ShowModal runs straight through. The window is
    // returned so its labels and state can be read after it closes.
    std::unique_ptr<TFrmDownloadFTP> fetch(const std::string& arquivo, const std::string& host, bool passive = true) {
        auto w = std::make_unique<TFrmDownloadFTP>(env);
        w->timerInterval = std::chrono::milliseconds(0);
        w->connectedPause = std::chrono::milliseconds(0);
        w->Passive = passive;
        w->CAMINHO = dir.path();
        w->ARQUIVO = arquivo;
        w->FTP_SERVER = host;
        // An empty proxyPort means no proxy.
        w->ftpPortaProxy = proxyPort;
        w->ShowModal();
        return w;
    }

    static ScriptServer* server;
    ServiceConfig config;
    MemoryEventLog log;
    SystemClock clock;
    std::vector<std::string> trace;
    TransferEnvironment env{config, log, clock};
    test::TempDir dir;
    std::string pkg;
    std::string proxyPort;
};

ScriptServer* FtpTransfer::server = nullptr;

TEST_F(FtpTransfer, BothServersLayoutsPassiveAndActive) {
    struct Case {
        const char* host;
        bool passive;
        std::string expected;
        const char* dataCommand;
    };
    const std::vector<Case> cases{{"127.0.0.1", true, pkg, "> EPSV"},
                                  {"127.0.0.1", false, pkg, "> EPRT"},
                                  {"localhost", true, pkg + "2", "> EPSV"},
                                  {"localhost", false, pkg + "2", "> EPRT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.passive ? " passive" : " active"));
        trace.clear();
        // The old _old file is removed so the one found afterwards can only have come from this
        // run.
        fs::remove(dir / "folha.zip_old");
        test::writeFile(dir / "folha.zip", "previous");
        auto w = fetch("folha.zip", c.host, c.passive);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_FALSE(w->lastError()) << *w->lastError();
        // EXPECT_TRUE rather than EXPECT_EQ keeps a 200 KiB mismatch out of the failure output.
        EXPECT_TRUE(test::readFileOrEmpty(dir / "folha.zip") == c.expected);
        // The previous copy stays under _old for the caller to tidy.
        EXPECT_EQ(test::readFileOrEmpty(dir / "folha.zip_old"), "previous");
        EXPECT_EQ(test::folderEntries(dir.path()), (std::vector<std::string>{"folha.zip", "folha.zip_old"}));
        EXPECT_TRUE(w->closed);
        EXPECT_EQ(w->lbl_1, "Fazendo o download da atualização...");
        EXPECT_EQ(w->lbl_2, "Tamanho do arquivo folha.zip " + std::to_string(c.expected.size()) + " byte(s)");
        EXPECT_EQ(w->statusPanel1, "Desconectado.");
        bool sawData = false;
        // rfind(prefix, 0) == 0 tests whether a line begins with the data command, EPSV for
        // passive and EPRT for active.
        for (const auto& l : trace) sawData = sawData || l.rfind(c.dataCommand, 0) == 0;
        EXPECT_TRUE(sawData) << c.dataCommand;
    }
}

TEST_F(FtpTransfer, TraceCarriesTheConversationButNotThePassword) {
    fetch("folha.zip", "127.0.0.1");
    std::string all;
    for (const auto& l : trace) all += l + "\n";
    EXPECT_NE(all.find("> USER usuarioftp1"), std::string::npos) << all;
    // The password is traced only as "***".
    EXPECT_NE(all.find("> PASS ***"), std::string::npos);
    EXPECT_NE(all.find("> RETR folha.zip"), std::string::npos);
    EXPECT_EQ(all.find(kAccounts.at("FTP_PASS1")), std::string::npos);
}

TEST_F(FtpTransfer, CatalogueComesFromTheBaseFolderInAnyCase) {
    // The catalogue is requested in three spellings. Each time it is fetched from the base folder,
    // not tavo8zip/, and stored as VERSAO.XML.
    for (const char* name : {"versao.xml", "VERSAO.XML", "Versao.Xml"}) {
        fs::remove(dir / "VERSAO.XML");
        fs::remove(dir / "VERSAO.XML_old");
        fetch(name, "localhost");
        EXPECT_EQ(test::readFileOrEmpty(dir / "VERSAO.XML"), "<catalogue 2/>") << name;
        // No VERSAO.XML existed before, so no _old copy appears.
        EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"VERSAO.XML"}) << name;
    }
}

TEST_F(FtpTransfer, MissingRemoteFileRestoresThePreviousCopy) {
    test::writeFile(dir / "nada.zip", "previous");
    auto w = fetch("nada.zip", "127.0.0.1");
    EXPECT_EQ(test::readFileOrEmpty(dir / "nada.zip"), "previous");
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"nada.zip"});
    EXPECT_TRUE(w->lastError());
    // A missing remote file is not an event-log error; only lastError() and the file itself show
    // it.
    EXPECT_TRUE(log.errors.empty());  // the caller judges by the file
    EXPECT_TRUE(w->closed);

    // A first download that fails leaves neither the file nor an _old copy.
    fetch("outro.zip", "127.0.0.1");
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"nada.zip"});
}

TEST_F(FtpTransfer, ConnectionFailuresGoToTheEventLogAndTouchNothing) {
    test::writeFile(dir / "folha.zip", "previous");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"wrong password", [&] { config.servers[0].ftpPassword = "wrong"; }},
        {"nothing listening", [&] { config.servers[0].ftpPort = 1; }},
        {"proxy port not a number", [&] { proxyPort = "abc"; }},
    };
    for (const auto& c : cases) {
        // configure() restores the settings each round, so a previous case's change does not carry
        // over.
        configure(*server);
        proxyPort.clear();
        log.errors.clear();
        c.arrange();
        auto w = fetch("folha.zip", "127.0.0.1");
        EXPECT_EQ(log.errors.size(), 1u) << c.name;
        EXPECT_TRUE(w->closed) << c.name;
        EXPECT_EQ(test::readFileOrEmpty(dir / "folha.zip"), "previous") << c.name;
        EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"folha.zip"}) << c.name;
        for (const auto& e : log.errors) EXPECT_EQ(e.find(kAccounts.at("FTP_PASS1")), std::string::npos);
    }
}

TEST_F(FtpTransfer, ProxyPortForcesPassiveMode) {
    proxyPort = "3128";
    trace.clear();
    // Active mode is asked for, yet with a proxy port set the trace shows EPSV and no EPRT.
    fetch("folha.zip", "127.0.0.1", /*passive=*/false);
    EXPECT_TRUE(test::readFileOrEmpty(dir / "folha.zip") == pkg);
    bool epsv = false, eprt = false;
    for (const auto& l : trace) {
        epsv = epsv || l.rfind("> EPSV", 0) == 0;
        eprt = eprt || l.rfind("> EPRT", 0) == 0;
    }
    EXPECT_TRUE(epsv);
    EXPECT_FALSE(eprt);
}

// Clicks the cancel button once enough has arrived.
class CancelHalfWay final : public TransferDisplay {
public:
    TFrmDownloadFTP* window = nullptr;
    std::int64_t seen = 0;
    std::int64_t total = 0;
    // A finished snapshot is skipped, so seen and total keep the last in-progress values.
    void update(const TransferSnapshot& s) override {
        if (s.finished) return;
        seen = s.received;
        total = s.total;
        // Once 256 KiB have arrived, every further update clicks cancel while a window is set.
        if (window && s.received >= 256 * 1024) window->BitPararClick();
    }
};

TEST_F(FtpTransfer, CancelHalfWayRestoresThePreviousCopy) {
    // A slow server (1 MiB/s), so the transfer is still running when cancelled.
    ScriptServer slow("ftp-server.sh", {"1048576"}, kAccounts);
    ASSERT_EQ(slow.failure(), "") << "scripts/ftp-server.sh";
    configure(slow);
    put(slow.dir(), "first/contabilidade/tavo8zip/grande.zip", std::string(4 * 1024 * 1024, 'g'));
    test::writeFile(dir / "grande.zip", "previous");

    CancelHalfWay canceller;
    // With this display the canceller receives each progress snapshot.
    env.display = &canceller;
    TFrmDownloadFTP w(env);
    canceller.window = &w;
    w.timerInterval = w.connectedPause = std::chrono::milliseconds(0);
    w.CAMINHO = dir.path();
    w.ARQUIVO = "grande.zip";
    w.FTP_SERVER = "127.0.0.1";
    w.Passive = true;
    w.ShowModal();

    EXPECT_GE(canceller.seen, 256 * 1024);
    // Between 256 KiB and the full 4 MiB had arrived at the cancel, and the total was known from
    // the start.
    EXPECT_LT(canceller.seen, 4 * 1024 * 1024);
    EXPECT_EQ(canceller.total, 4 * 1024 * 1024);
    EXPECT_EQ(w.messageBox, std::optional<std::string>("Download Cancelado!"));
    EXPECT_FALSE(w.bitPararEnabled);
    EXPECT_TRUE(w.closed);
    EXPECT_EQ(test::readFileOrEmpty(dir / "grande.zip"), "previous");
    // The bytes so far stay, with the SIZE and MDTM they belong to.
    EXPECT_EQ(test::folderEntries(dir.path()),
              (std::vector<std::string>{".grande.zip.tavo-partial", ".grande.zip.tavo-partial-id", "grande.zip"}));
    const auto kept = fs::file_size(dir / ".grande.zip.tavo-partial");
    EXPECT_GE(kept, 256u * 1024);

    // Shown again, the window starts with the cancel flag clear, and asks
    // only for the rest.
    fs::remove(dir / "grande.zip");
    canceller.window = nullptr;
    trace.clear();
    std::string digest;
    // onDigest receives the SHA-256 made during the transfer.
    env.onDigest = [&](const std::string&, const std::string& sha) { digest = sha; };
    w.ShowModal();
    Sha256 whole;
    whole.update(std::string(4 * 1024 * 1024, 'g'));
    EXPECT_EQ(digest, whole.hexDigest()) << "the digest made on the way covers the kept bytes";
    EXPECT_FALSE(w.cancelRequested());
    EXPECT_TRUE(test::readFileOrEmpty(dir / "grande.zip") == std::string(4 * 1024 * 1024, 'g'));
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"grande.zip"});
    // "REST" followed by the kept size shows that only the rest was requested.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "> REST " + std::to_string(kept)), trace.end()) << kept;
}

// Bytes the server logged as sent by downloads of `name`.
std::int64_t bytesSentOf(const ScriptServer& s, const std::string& name) {
    // Sums the bytes= values from ftp.log lines that record a RETR of the name.
    std::int64_t n = 0;
    for (const auto& l : test::fileLines(s.dir() + "ftp.log")) {
        const auto b = l.find(" bytes=");
        if (l.find("RETR ") == std::string::npos || l.find(name) == std::string::npos || b == std::string::npos) continue;
        // b + 7 skips the seven characters of " bytes=".
        n += std::stoll(l.substr(b + 7));
    }
    return n;
}

TEST_F(FtpTransfer, ALinkThatBreaksEveryFewMiBStillDeliversTheFileInOneRun) {
    // The second argument is 8 MiB, the distance after which the link breaks.
    ScriptServer cutting("ftp-server.sh", {"0", std::to_string(8 << 20)}, kAccounts);
    ASSERT_EQ(cutting.failure(), "") << "scripts/ftp-server.sh";
    configure(cutting);
    // Only 2 retries against 8 breaks, so the run finishes only because each try moves the file
    // forward.
    config.transferRetries = 2;  // fewer than the breaks: each try moves the file on
    // 64 MiB plus 12345 bytes means eight breaks at 8 MiB each, then a ninth try for the last
    // 12345 bytes.
    const std::string big = test::pattern((64u << 20) + 12345, 1);  // eight breaks, then the rest
    put(cutting.dir(), "first/contabilidade/tavo8zip/grande.zip", big);
    std::vector<std::string> notes;
    env.runNote = [&](const std::string& l) { notes.push_back(l); };
    auto w = fetch("grande.zip", "127.0.0.1");
    EXPECT_FALSE(w->lastError()) << *w->lastError();
    EXPECT_TRUE(test::readFileOrEmpty(dir / "grande.zip") == big);
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"grande.zip"});
    // Under 110% of the file was sent in total, so each try resumed where the last one stopped.
    EXPECT_LT(bytesSentOf(cutting, "grande.zip"), static_cast<std::int64_t>(big.size()) * 11 / 10);
    // The note reports the nine tries traced above.
    EXPECT_EQ(notes, std::vector<std::string>{"Transferência de grande.zip concluída após 9 tentativas."});
}

TEST_F(FtpTransfer, AChangedRemoteFileIsFetchedFromZero) {
    ScriptServer cutting("ftp-server.sh", {"0", std::to_string(256 << 10)}, kAccounts);
    ASSERT_EQ(cutting.failure(), "") << "scripts/ftp-server.sh";
    configure(cutting);
    struct Case {
        const char* name;
        std::string second;
    };
    // The seeds differ, so the two contents differ everywhere and a splice of them would show.
    const std::string first = test::pattern(1u << 20, 1);
    for (const Case& c : {Case{"same size, other content", test::pattern(1u << 20, 2)},
                          Case{"other size", test::pattern(200000, 3)}}) {
        const std::string remote = cutting.dir() + "first/contabilidade/tavo8zip/troca.zip";
        put(cutting.dir(), "first/contabilidade/tavo8zip/troca.zip", first);
        fs::remove(dir / "troca.zip");
        // With no retries the link cut at 256 KiB ends the run, and exactly 256 KiB stay in the
        // partial file.
        fetch("troca.zip", "127.0.0.1");  // no retries: cut after 256 KiB, the bytes stay
        ASSERT_EQ(fs::file_size(dir / ".troca.zip.tavo-partial"), 256u << 10) << c.name;
        put(cutting.dir(), "first/contabilidade/tavo8zip/troca.zip", c.second);
        // The modification time is moved 5 seconds ahead, so MDTM changes even in the same-size
        // case.
        fs::last_write_time(remote, fs::file_time_type::clock::now() + std::chrono::seconds(5));  // MDTM moves on
        config.transferRetries = 5;
        auto w = fetch("troca.zip", "127.0.0.1");
        config.transferRetries = 0;
        EXPECT_FALSE(w->lastError()) << c.name << ": " << *w->lastError();
        // The kept 256 KiB belong to the old file, so the whole new content must come from byte
        // zero.
        EXPECT_TRUE(test::readFileOrEmpty(dir / "troca.zip") == c.second) << c.name << ": never a mix of versions";
    }
}

TEST_F(FtpTransfer, ModuleFetchesFromTheSiteTreeOverOneConnection) {
    put(server->dir(), "first/Contab_Corvanti/www/PR/site.txt", "site");
    put(server->dir(), "first/Contab_Corvanti/www/PR/dois.txt", "dois");
    put(server->dir(), "first/Contab_Corvanti/www/PR/teste/site.txt", "teste");
    const auto logins = [&] {
        int n = 0;
        // Counts the server's login lines for the first account.
        for (const auto& l : test::fileLines(server->dir() + "ftp.log")) n += l.find("USER 'usuarioftp1' logged in") != std::string::npos;
        return n;
    };
    const int before = logins();
    {
        TdmDownload dm(env);
        dm.SiglaSite = "PR";
        ASSERT_TRUE(dm.DataModuleCreate());
        auto r = dm.DownloadFTP("site.txt", dir / "site.txt");
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(dm.Tamanho(), 4);
        ASSERT_TRUE(dm.DownloadFTP("dois.txt", dir / "dois.txt"));
        EXPECT_EQ(test::readFileOrEmpty(dir / "site.txt"), "site");
        EXPECT_EQ(test::readFileOrEmpty(dir / "dois.txt"), "dois");
        // Both downloads used one login.
        EXPECT_EQ(logins() - before, 1);
        // A missing remote file returns false and creates no local file.
        EXPECT_FALSE(dm.DownloadFTP("nada.txt", dir / "nada.txt"));
        EXPECT_FALSE(fs::exists(dir / "nada.txt"));
    }
    TdmDownload teste(env);
    teste.SiglaSite = "PR";
    // Teste switches the site folder to its teste/ subfolder, so the same name now yields "teste".
    teste.Teste = true;
    ASSERT_TRUE(teste.DataModuleCreate());
    ASSERT_TRUE(teste.DownloadFTP("site.txt", dir / "site.txt"));
    EXPECT_EQ(test::readFileOrEmpty(dir / "site.txt"), "teste");
}

}  // namespace
}  // namespace tavo
