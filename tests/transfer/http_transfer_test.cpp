// HTTP transfers against a real origin (scripts/http-server.sh) and a real
// authenticating proxy (scripts/proxy-server.sh) on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/event_log.hpp"
#include "base/text.hpp"
#include "platform/event_loop.hpp"
#include "transfer/download_module.hpp"
#include "transfer/http_download_window.hpp"
#include "support/script_server.hpp"

namespace tavo {
namespace {

using test::ScriptServer;

const std::string kProxyUser = "tuser";
const std::string kProxyPass = "tpass";

class HttpTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        origin = new ScriptServer("http-server.sh");
        proxy = new ScriptServer("proxy-server.sh", {kProxyUser, kProxyPass});
    }
    static void TearDownTestSuite() {
        delete proxy;
        delete origin;
    }
    void SetUp() override {
        ASSERT_EQ(origin->failure(), "");
        config.connectTimeoutSeconds = 5;
        config.stallTimeoutSeconds = 2;
        body = std::string(300 * 1024, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
        test::writeFile(origin->dir() + "www/a.bin", body);
        std::filesystem::remove(requestsLog());
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + origin->value("HTTP_PORT") + path;
    }
    static std::string requestsLog() { return origin->dir() + "requests.log"; }

    // Runs the window as a caller does and returns it for inspection.
    std::unique_ptr<TFrmDownload> show(const std::string& link, const std::string& local,
                                       const std::array<std::string, 4>& proxyHostPortUserPass = {}) {
        auto w = std::make_unique<TFrmDownload>(env);
        w->tServidorProxy = proxyHostPortUserPass[0];
        w->tPortaProxy = proxyHostPortUserPass[1];
        w->tUsuarioProxy = proxyHostPortUserPass[2];
        w->tSenhaProxy = proxyHostPortUserPass[3];
        w->tLinkArquivo = link;
        w->tLocalArquivo = local;
        w->tNomeArquivo = "a.bin";
        w->Show();
        return w;
    }

    static ScriptServer* origin;
    static ScriptServer* proxy;
    ServiceConfig config;
    MemoryEventLog log;
    SystemClock clock;
    TransferEnvironment env{config, log, clock};
    test::TempDir dir;
    std::string body;
};

ScriptServer* HttpTransfer::origin = nullptr;
ScriptServer* HttpTransfer::proxy = nullptr;

TEST_F(HttpTransfer, FetchesTheFileWithTheFixedRequestHeaders) {
    test::writeFile(dir / "a.bin", "older copy");
    auto w = show(url("/files/a.bin"), dir / "a.bin");
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    EXPECT_TRUE(test::readFileOrEmpty(dir / "a.bin") == body);
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"a.bin"});  // no temporary file left
    EXPECT_EQ(w->lblAguarde, "Baixando - a.bin");
    EXPECT_EQ(w->pStatus, "Download Concluído");
    EXPECT_EQ(w->pgbrTotalParts, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(w->pgbrPartsComplete, static_cast<std::int64_t>(body.size()));
    EXPECT_FALSE(w->busyCursor);

    const auto lines = test::fileLines(requestsLog());
    ASSERT_EQ(lines.size(), 1u);
    auto fields = split(lines[0], '\t');
    EXPECT_EQ(fields[0], "GET /files/a.bin");
    fields.erase(fields.begin());
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"Accept: text/html, */*", "Cache-Control: no-store",
                                                "Content-Type: text/html", "Host: 127.0.0.1:" + origin->value("HTTP_PORT"),
                                                "User-Agent: Mozilla/3.0 (compatible; Indy Library)"}));
}

TEST_F(HttpTransfer, AFailedTransferLeavesNoFileAtTheDestination) {
    struct Case {
        const char* name;
        std::string link;
        const char* lastLineStart;
    };
    const std::vector<Case> cases{
        {"404", url("/missing"), "ERRO : HTTP/1.1 404"},
        {"redirect", url("/redirect"), "ERRO : HTTP/1.1 302"},
        {"body cut mid-way", url("/cut/100000"), "ERRO : transfer closed with"},
        {"stall", url("/stall/5000"), "ERRO : Operation too slow"},
        {"nothing listening", "http://127.0.0.1:1/files/a.bin", "ERRO : Failed to connect"},
        {"certificate nobody vouches for", "https://127.0.0.1:" + origin->value("HTTPS_PORT") + "/files/a.bin",
         "ERRO : SSL certificate problem"},
    };
    for (const auto& c : cases) {
        log.errors.clear();
        test::writeFile(dir / "a.bin", "older copy");
        show(c.link, dir / "a.bin");
        EXPECT_FALSE(std::filesystem::exists(dir / "a.bin")) << c.name;
        EXPECT_TRUE(test::folderEntries(dir.path()).empty()) << c.name;
        ASSERT_EQ(log.errors.size(), 1u) << c.name;
        const auto lines = split(log.errors[0], '\r');
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[0], "Um erro ocorreu ao tentar atualizar o módulo de Atualizador.");
        EXPECT_EQ(lines[1], "Verifique se o módulo de Atualizador já está sendo executado !");
        EXPECT_EQ(lines[2].rfind(c.lastLineStart, 0), 0u) << c.name << ": " << lines[2];
    }
}

TEST_F(HttpTransfer, LockedDestinationStopsBeforeAnyRequest) {
    // A folder with content cannot be deleted: it stands for a file in use.
    std::filesystem::create_directories(dir / "a.bin/inside");
    show(url("/files/a.bin"), dir / "a.bin");
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0],
              "Um erro ocorreu ao tentar atualizar o módulo de Atualizador.\r"
              "Verifique se o módulo de Atualizador já está sendo executado !\r"
              "ERRO : O download não será iniciado enquanto o Programa estiver sendo Utilizado");
    EXPECT_TRUE(test::fileLines(requestsLog()).empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.bin/inside"));

    // With Silencio the in-use check lets the transfer go on.
    TdmDownload dm(env);
    dm.Silencio = true;
    ASSERT_TRUE(dm.DataModuleCreate());
    test::writeFile(dir / "b.bin", "older");
    EXPECT_TRUE(checkDestinationNotInUse(dir / "a.bin", true));
    EXPECT_TRUE(checkDestinationNotInUse(dir / "b.bin", false));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.bin"));
}

TEST_F(HttpTransfer, UnknownLengthStillArrives) {
    auto w = show(url("/nolength/70000"), dir / "n.bin");
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(test::readFileOrEmpty(dir / "n.bin") == std::string(70000, 'n'));
    EXPECT_EQ(w->pgbrTotalParts, 0);
    EXPECT_EQ(w->pStatus, "Download Concluído");
}

TEST_F(HttpTransfer, ThroughTheAuthenticatingProxy) {
    ASSERT_EQ(proxy->failure(), "") << "scripts/proxy-server.sh";
    const std::string host = proxy->value("PROXY_HOST"), port = proxy->value("PROXY_PORT");
    struct Case {
        const char* name;
        std::array<std::string, 4> proxy;
        bool arrives;
        const char* lastLineStart;
    };
    const std::vector<Case> cases{
        {"right credentials", {host, port, kProxyUser, kProxyPass}, true, ""},
        {"port with blanks", {" " + host + " ", " " + port + " ", kProxyUser, kProxyPass}, true, ""},
        {"blank port means 80", {proxy->value("PROXY80_HOST"), "  ", kProxyUser, kProxyPass}, true, ""},
        {"wrong password", {host, port, kProxyUser, "wrong"}, false, "ERRO : HTTP/1.0 401"},
        {"no credentials", {host, port, "", ""}, false, "ERRO : HTTP/1.0 407"},
        {"port not a number", {host, "31x", kProxyUser, kProxyPass}, false, "ERRO : '31x' is not a valid integer value"},
        {"no proxy host: direct, whatever the rest says", {"", "31x", "nobody", "nothing"}, true, ""},
    };
    for (const auto& c : cases) {
        log.errors.clear();
        std::filesystem::remove(dir / "p.bin");
        show(url("/files/a.bin"), dir / "p.bin", c.proxy);
        EXPECT_EQ(std::filesystem::exists(dir / "p.bin"), c.arrives) << c.name;
        if (c.arrives) {
            EXPECT_TRUE(log.errors.empty()) << c.name << ": " << log.errors.front();
            EXPECT_TRUE(test::readFileOrEmpty(dir / "p.bin") == body) << c.name;
        } else {
            ASSERT_EQ(log.errors.size(), 1u) << c.name;
            EXPECT_NE(log.errors[0].find(std::string("\r") + c.lastLineStart), std::string::npos)
                << c.name << ": " << log.errors[0];
        }
    }
    // The proxy's password never shows in what is reported.
    for (const auto& e : log.errors) EXPECT_EQ(e.find(kProxyPass), std::string::npos);
}

TEST_F(HttpTransfer, PendingEventsRunDuringTheTransferAndAStopEndsIt) {
    EventLoop loop(clock);
    env.loop = &loop;
    config.stallTimeoutSeconds = 60;
    int ticks = 0;
    const auto timer = loop.addTimer(std::chrono::milliseconds(10), [&] {
        if (++ticks == 5) loop.requestStop();  // the service is asked to stop
    });
    loop.setTimerEnabled(timer, true);
    const auto started = std::chrono::steady_clock::now();
    show(url("/stall/5000"), dir / "s.bin");
    EXPECT_GE(ticks, 5);
    // Long before the stall time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(std::filesystem::exists(dir / "s.bin"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("cancelled"), std::string::npos) << log.errors[0];
}

TEST_F(HttpTransfer, HeadReportsSizeAndDate) {
    TdmDownload dm(env);
    ASSERT_TRUE(dm.DataModuleCreate());
    EXPECT_EQ(dm.Tamanho(), 0);
    EXPECT_EQ(dm.DataSite(), 0.0);
    ASSERT_TRUE(dm.CabecalhoHTTP(url("/files/a.bin")));
    EXPECT_EQ(dm.Tamanho(), static_cast<std::int32_t>(body.size()));
    EXPECT_GT(dm.DataSite(), 45000.0);  // a date after 2023
    EXPECT_FALSE(dm.CabecalhoHTTP(url("/missing")));
    EXPECT_EQ(test::fileLines(requestsLog()).front().substr(0, 5), "HEAD ");
}

TEST(HttpProxyPort, Rules) {
    EXPECT_EQ(*proxyPortFromText(""), 80);
    EXPECT_EQ(*proxyPortFromText("  "), 80);
    EXPECT_EQ(*proxyPortFromText(" 3128 "), 3128);
    for (const char* bad : {"abc", "3128x", "0", "65536", "-1"}) EXPECT_FALSE(proxyPortFromText(bad)) << bad;
}

}  // namespace
}  // namespace tavo
