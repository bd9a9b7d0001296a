// HTTP transfers against a real origin (scripts/http-server.sh) and a real
// authenticating proxy (scripts/proxy-server.sh) on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/event_log.hpp"
#include "base/text.hpp"
#include "platform/event_loop.hpp"
#include "transfer/download_module.hpp"
#include "transfer/http_download_window.hpp"
#include "transfer/sha256.hpp"
#include "support/script_server.hpp"

namespace tavo {
namespace {

using test::ScriptServer;

const std::string kProxyUser = "tuser";
const std::string kProxyPass = "tpass";

class HttpTransfer : public ::testing::Test {
protected:
    // Starts both loopback servers once for the whole suite and keeps them in static pointers, so
    // every test shares one origin and one proxy. The proxy script is handed the same user and
    // password that the proxy test cases use. Only the origin's start-up is checked in SetUp; the
    // proxy's start-up is checked by the proxy test alone.
    static void SetUpTestSuite() {
        origin = new ScriptServer("http-server.sh");
        proxy = new ScriptServer("proxy-server.sh", {kProxyUser, kProxyPass});
    }
    static void TearDownTestSuite() {
        delete proxy;
        delete origin;
    }
    // Each test begins with a failed origin reported at once, short time-outs, and a fresh 300 KiB
    // body published as www/a.bin. Clearing requests.log and sent.log means every count a test
    // makes covers only its own requests.
    void SetUp() override {
        ASSERT_EQ(origin->failure(), "");
        config.connectTimeoutSeconds = 5;
        config.stallTimeoutSeconds = 2;
        // With no retries, each failing transfer makes exactly one request, which the error-path
        // tests rely on.
        config.transferRetries = 0;  // the retry tests ask for them
        config.retryPauseSeconds = 0;
        env.runNote = [this](const std::string& l) { notes.push_back(l); };
        body = std::string(300 * 1024, '\0');
        // Fills the body with a repeating 26-letter cycle: byte i is 'a' + (i*7) % 26. For
        // example, i=0 gives 'a', i=1 gives 'h' and i=4 gives 28 % 26 = 2, which is 'c'. Any
        // shifted or truncated copy therefore compares unequal.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
        test::writeFile(origin->dir() + "www/a.bin", body);
        std::filesystem::remove(requestsLog());
        std::filesystem::remove(origin->dir() + "sent.log");
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + origin->value("HTTP_PORT") + path;
    }
    static std::string requestsLog() { return origin->dir() + "requests.log"; }
    // Body bytes the origin wrote for /files/ since the test began.
    static std::int64_t bytesSent() {
        std::int64_t n = 0;
        for (const auto& l : test::fileLines(origin->dir() + "sent.log")) n += std::stoll(split(l, '\t').back());
        return n;
    }
    // The origin logs a reply once it ends; a reply the client walked away
    // from ends when the server's next write fails, a moment later.
    static void waitForSentReplies(std::size_t n) {
        // Polls at most 1000 times, 10 ms apart (about ten seconds), then returns without failing
        // even if fewer than n lines arrived.
        for (int i = 0; i < 1000 && test::fileLines(origin->dir() + "sent.log").size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Counts only GET lines for exactly this path: either the whole line is the request, or the
    // path is followed by a tab that starts the headers. The tab keeps "/files/a.bin" from also
    // matching "/files/a.bin?cut=…". HEAD requests are never counted.
    static int requestsFor(const std::string& path) {
        int n = 0;
        for (const auto& l : test::fileLines(requestsLog())) n += l.rfind("GET " + path + "\t", 0) == 0 || l == "GET " + path;
        return n;
    }
    static void publish(const std::string& name, const std::string& bytes) {
        test::writeFile(origin->dir() + "www/" + name, bytes);
    }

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
        // Only the file name goes into tNomeArquivo; the first test expects it in the label as
        // "Baixando - a.bin".
        w->tNomeArquivo = std::filesystem::path(local).filename().string();
        w->Show();
        return w;
    }

    static ScriptServer* origin;
    static ScriptServer* proxy;
    ServiceConfig config;
    MemoryEventLog log;
    SystemClock clock;
    // env holds config, log and clock, so those members must stay declared above it and be built
    // first.
    TransferEnvironment env{config, log, clock};
    test::TempDir dir;
    std::string body;
    // Filled by env.runNote, which SetUp wires to push each line here.
    std::vector<std::string> notes;  // the run log's lines
};

ScriptServer* HttpTransfer::origin = nullptr;
ScriptServer* HttpTransfer::proxy = nullptr;

// A successful download replaces the older copy, leaves no other entry in the folder, and sets
// both progress values to the body length taken from the reply.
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

    // Exactly one request line is logged, which shows that no HEAD or second GET precedes the
    // download.
    const auto lines = test::fileLines(requestsLog());
    ASSERT_EQ(lines.size(), 1u);
    auto fields = split(lines[0], '\t');
    EXPECT_EQ(fields[0], "GET /files/a.bin");
    fields.erase(fields.begin());
    // The request line is checked first and then removed; the headers are sorted so that only
    // their set is compared, not the order they were sent in.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"Accept: text/html, */*", "Cache-Control: no-store",
                                                "Content-Type: text/html", "Host: 127.0.0.1:" + origin->value("HTTP_PORT"),
                                                "User-Agent: Mozilla/3.0 (compatible; Indy Library)"}));
}

// Every failure removes the older copy at the destination and leaves the folder empty. It also
// reports a single error of three '\r'-separated lines, whose last line starts with the cause. The
// cases cover an HTTP status, a cut body, a stall, a refused connection and a rejected
// certificate.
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
        // A different number of lines stops this case with ASSERT, so lines[2] is never read out
        // of range.
        const auto lines = split(log.errors[0], '\r');
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[0], "Um erro ocorreu ao tentar atualizar o módulo de Atualizador.");
        EXPECT_EQ(lines[1], "Verifique se o módulo de Atualizador já está sendo executado !");
        EXPECT_EQ(lines[2].rfind(c.lastLineStart, 0), 0u) << c.name << ": " << lines[2];
    }
}

// The in-use check refuses before the server sees any request, and it leaves the destination
// exactly as it was.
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
    // When the reply has no Content-Length, the total stays 0, yet the whole 70000-byte body is
    // still written.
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
    // Blanks around the host and port are trimmed, and a blank port means 80, served by a separate
    // PROXY80 listener. A wrong password and missing credentials give different statuses. A port
    // that is not a number fails before any transfer. An empty host skips the proxy however the
    // other three fields are filled.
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
            // Searching for '\r' followed by the expected start anchors the cause at the beginning
            // of one of the message's lines.
            EXPECT_NE(log.errors[0].find(std::string("\r") + c.lastLineStart), std::string::npos)
                << c.name << ": " << log.errors[0];
        }
    }
    // The proxy's password never shows in what is reported.
    for (const auto& e : log.errors) EXPECT_EQ(e.find(kProxyPass), std::string::npos);
}

// A 60 s stall time-out means only the stop request can end this transfer early. The 10 ms timer
// firing during the download shows that pending events run meanwhile, and its fifth tick (about 50
// ms in) requests the stop.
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

// Before any HEAD, both values read as unknown: size 0 and date 0.0. A 404 makes CabecalhoHTTP
// return false. The first logged request proves a HEAD was used rather than a GET.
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

// Each call clears both values first, so a reply without Content-Length or Last-Modified, or a
// failed HEAD, reads as 0 and 0.0 instead of the previous file's values.
TEST_F(HttpTransfer, EachHeadStartsFromUnknown) {
    // A caller looping over files must never see the previous file's values
    // when a reply leaves out Content-Length or Last-Modified.
    TdmDownload dm(env);
    ASSERT_TRUE(dm.DataModuleCreate());
    ASSERT_TRUE(dm.CabecalhoHTTP(url("/files/a.bin")));
    ASSERT_GT(dm.Tamanho(), 0);
    ASSERT_GT(dm.DataSite(), 0.0);
    ASSERT_TRUE(dm.CabecalhoHTTP(url("/nolength/10")));
    EXPECT_EQ(dm.Tamanho(), 0);
    EXPECT_EQ(dm.DataSite(), 0.0);

    ASSERT_TRUE(dm.CabecalhoHTTP(url("/files/a.bin")));
    EXPECT_FALSE(dm.CabecalhoHTTP(url("/missing")));
    EXPECT_EQ(dm.Tamanho(), 0) << "a failed HEAD tells nothing either";
    EXPECT_EQ(dm.DataSite(), 0.0);
}

// In the cases, the pause is the first pause doubled once for each extra failure in a row, capped
// at the larger of the limit and the first pause. For first 5 and limit 120: tries 1, 2 and 5 give
// 5, 10 and 5·2⁴ = 80; try 6 would be 160 and is capped to 120. A first pause of 0 stays 0. A
// first pause of 30 with a limit of 10 stays 30.
TEST(RetryPause, DoublesUpToItsLimit) {
    struct Case {
        TransferRetries r;
        int inARow;
        int seconds;
    };
    for (const Case c : {Case{{5, 5, 120}, 1, 5}, {{5, 5, 120}, 2, 10}, {{5, 5, 120}, 5, 80}, {{5, 5, 120}, 6, 120},
                         {{5, 5, 120}, 40, 120}, {{5, 0, 120}, 3, 0}, {{5, 30, 10}, 2, 30}})
        EXPECT_EQ(retryPause(c.r, c.inARow), std::chrono::seconds(c.seconds))
            << c.r.firstPauseSeconds << "/" << c.r.maxPauseSeconds << " #" << c.inARow;
}

// With two retries, a cut body, a 503 and a refused connection get three tries each, while a 404
// or 403 gets one. The abandonment note is written only when more than one try was made. A refused
// connection logs no request, so only its note is checked.
TEST_F(HttpTransfer, NetworkFailuresAreTriedAgainDefiniteAnswersAreNot) {
    config.transferRetries = 2;
    struct Case {
        const char* name;
        std::string path;  // on the origin; empty: nothing listens
        int tries;
    };
    const std::vector<Case> cases{
        {"body cut mid-way", "/cut/100000", 3},
        {"server in trouble", "/status/503", 3},
        {"nothing listening", "", 3},
        {"not found", "/missing", 1},
        {"forbidden", "/status/403", 1},
    };
    for (const auto& c : cases) {
        notes.clear();
        std::filesystem::remove(requestsLog());
        show(c.path.empty() ? "http://127.0.0.1:1/files/a.bin" : url(c.path), dir / "a.bin");
        EXPECT_FALSE(std::filesystem::exists(dir / "a.bin")) << c.name;
        EXPECT_TRUE(test::folderEntries(dir.path()).empty()) << c.name;
        if (!c.path.empty()) {
            EXPECT_EQ(requestsFor(c.path), c.tries) << c.name;
        }
        const std::vector<std::string> expected{"Transferência de a.bin abandonada após " + std::to_string(c.tries) +
                                                " tentativas."};
        EXPECT_EQ(notes, c.tries > 1 ? expected : std::vector<std::string>{}) << c.name;
    }
    // The certificate check is a definite answer too.
    show("https://127.0.0.1:" + origin->value("HTTPS_PORT") + "/files/a.bin", dir / "a.bin");
    EXPECT_TRUE(notes.empty());
}

// A 64 MiB file cut every 8 MiB needs 64/8 = 8 tries, seven breaks plus the last, yet only two
// retries are allowed. It still arrives, so each try that moves the file on must not use up the
// retry budget. Fewer than 110% of its bytes being sent shows each try resumes instead of starting
// over.
TEST_F(HttpTransfer, ALinkThatBreaksEveryFewMiBStillDeliversTheFileInOneRun) {
    const std::string big = test::pattern(64u << 20, 1);
    publish("big.bin", big);
    config.transferRetries = 2;  // fewer than the breaks: each try moves the file on
    show(url("/files/big.bin?cut=" + std::to_string(8 << 20)), dir / "big.bin");
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    EXPECT_TRUE(test::readFileOrEmpty(dir / "big.bin") == big);
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"big.bin"});
    EXPECT_LT(bytesSent(), static_cast<std::int64_t>(big.size()) * 11 / 10);
    EXPECT_EQ(notes, std::vector<std::string>{"Transferência de big.bin concluída após 8 tentativas."});
    std::filesystem::remove(origin->dir() + "www/big.bin");
}

TEST_F(HttpTransfer, AnInterruptedTransferContinuesOnlyFromTheSameRemoteFile) {
    // kSize is 2 MiB and kCut is 512 KiB. The first run always stops after the cut and keeps the
    // 524288 received bytes with a second file identifying their source.
    constexpr std::size_t kSize = 2u << 20, kCut = 512u << 10;
    struct Case {
        const char* name;
        std::optional<std::string> replacement;  // published between the two tries
        const char* query;                        // of the second try
        bool resumes;
    };
    const std::vector<Case> cases{
        {"same file", std::nullopt, "", true},
        {"same size, other content", test::pattern(kSize, 2), "", false},
        {"other size", test::pattern(kSize + 1000, 3), "", false},
        {"smaller than the partial file", test::pattern(1000, 4), "", false},
        {"server ignores Range", std::nullopt, "?norange=1", false},
    };
    for (const auto& c : cases) {
        const std::string first = test::pattern(kSize, 1);
        publish("r.bin", first);
        std::filesystem::remove(dir / "r.bin");
        show(url("/files/r.bin?cut=" + std::to_string(kCut)), dir / "r.bin");
        ASSERT_FALSE(std::filesystem::exists(dir / "r.bin")) << c.name;
        ASSERT_EQ(test::folderEntries(dir.path()),
                  (std::vector<std::string>{".r.bin.tavo-partial", ".r.bin.tavo-partial-id"}))
            << c.name << ": the partial file and what identifies it are kept";
        EXPECT_EQ(std::filesystem::file_size(dir / ".r.bin.tavo-partial"), kCut) << c.name;

        // Pushing the modification time 5 s ahead gives the replacement a different date even when
        // it is published within the same second.
        if (c.replacement) {
            // Another version a moment later (a new date, a new ETag).
            publish("r.bin", *c.replacement);
            std::filesystem::last_write_time(origin->dir() + "www/r.bin",
                                             std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        }
        // The second try always asks for bytes from 524288 on and sends If-Range with a quoted
        // ETag. Only the unchanged file with Range honoured resumes, so 2 MiB − 512 KiB = 1572864
        // bytes are sent. Every other case receives and writes the whole new file, never mixing
        // versions.
        const std::string expected = c.replacement.value_or(first);
        // The digest made on the way covers the kept bytes, and only the file's.
        std::vector<std::string> digests;
        // Only digests for the final path are kept; exactly one is expected, over the full
        // expected content including the bytes kept from the first run.
        env.onDigest = [&](const std::string& path, const std::string& sha) {
            if (path == dir / "r.bin") digests.push_back(sha);
        };
        std::filesystem::remove(origin->dir() + "sent.log");
        std::filesystem::remove(requestsLog());
        log.errors.clear();
        show(url(std::string("/files/r.bin") + c.query), dir / "r.bin");
        EXPECT_TRUE(log.errors.empty()) << c.name << ": " << log.errors.front();
        EXPECT_TRUE(test::readFileOrEmpty(dir / "r.bin") == expected) << c.name << ": never a mix of versions";
        EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"r.bin"}) << c.name;
        const auto requests = test::fileLines(requestsLog());
        ASSERT_FALSE(requests.empty()) << c.name;
        EXPECT_NE(requests[0].find("\tRange: bytes=" + std::to_string(kCut) + "-"), std::string::npos) << c.name;
        EXPECT_NE(requests[0].find("\tIf-Range: \""), std::string::npos) << c.name << ": the ETag vouches";
        EXPECT_EQ(bytesSent(), static_cast<std::int64_t>(c.resumes ? expected.size() - kCut : expected.size()))
            << c.name;
        Sha256 sha;
        sha.update(expected);
        EXPECT_EQ(digests, std::vector<std::string>{sha.hexDigest()}) << c.name;
        env.onDigest = nullptr;
    }
}

// A partial reply to a request that asked for the whole file is refused as a definite answer. Even
// with three retries the URL is requested once, and nothing is left at the destination.
TEST_F(HttpTransfer, APartOfTheFileNobodyAskedForIsRefused) {
    config.transferRetries = 3;
    show(url("/files/a.bin?halfonly=1"), dir / "a.bin");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bin"));
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());
    EXPECT_EQ(requestsFor("/files/a.bin?halfonly=1"), 1) << "a definite answer: neither retried nor restarted";
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("a part of it"), std::string::npos) << log.errors[0];
}

TEST_F(HttpTransfer, AStoppedTransferResumesInTheNextRun) {
    const std::string big = test::pattern(4u << 20, 5);
    publish("s.bin", big);
    // Requests a stop from the event loop once at least `at` bytes have arrived; it does nothing
    // while no loop is attached.
    struct StopAt final : TransferDisplay {
        EventLoop* loop = nullptr;
        std::int64_t at = 0;
        void update(const TransferSnapshot& s) override {
            if (loop && s.received >= at) loop->requestStop();
        }
    } stopper;
    {
        EventLoop loop(clock);
        stopper.loop = &loop;
        stopper.at = 1 << 20;
        env.loop = &loop;
        env.display = &stopper;
        // At 4 MiB/s the 4 MiB file takes about a second, so the stop at 1 MiB comes well before
        // the end. The kept partial file must lie between 1 MiB and the full size.
        show(url("/files/s.bin?rate=4194304"), dir / "s.bin");  // about a second for the whole file
        env.loop = nullptr;
        stopper.loop = nullptr;
    }
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("cancelled"), std::string::npos);
    const auto kept = std::filesystem::file_size(dir / ".s.bin.tavo-partial");
    EXPECT_GE(kept, 1u << 20);
    EXPECT_LT(kept, big.size());

    // The origin logs the abandoned reply only after its next write fails, so the wait makes
    // firstRun include it before the second run is measured.
    waitForSentReplies(1);
    const std::int64_t firstRun = bytesSent();
    std::filesystem::remove(requestsLog());
    log.errors.clear();
    // The next run asks for a range starting at the kept size, and the origin sends exactly the
    // remaining big.size() − kept bytes.
    show(url("/files/s.bin"), dir / "s.bin");
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    EXPECT_TRUE(test::readFileOrEmpty(dir / "s.bin") == big);
    EXPECT_NE(test::fileLines(requestsLog()).at(0).find("\tRange: bytes=" + std::to_string(kept) + "-"), std::string::npos);
    EXPECT_EQ(bytesSent() - firstRun, static_cast<std::int64_t>(big.size() - kept));
}

// The cut reply fails the first try and starts a 600 s pause. The stop after 200 ms must end that
// pause: only one request is logged, and the error reports a cancellation long before the pause
// would have run out.
TEST_F(HttpTransfer, AStopRequestEndsThePauseBetweenTries) {
    EventLoop loop(clock);
    env.loop = &loop;
    config.transferRetries = 3;
    config.retryPauseSeconds = 600;
    const auto timer = loop.addTimer(std::chrono::milliseconds(200), [&] { loop.requestStop(); });
    loop.setTimerEnabled(timer, true);
    const auto started = std::chrono::steady_clock::now();
    show(url("/cut/1000"), dir / "c.bin");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));  // long before the pause's end
    EXPECT_EQ(requestsFor("/cut/1000"), 1);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("cancelled"), std::string::npos) << log.errors[0];
}

// An empty or blank port reads as 80, and blanks around a number are trimmed. Non-numeric text,
// trailing letters, 0, 65536 and negative values all give no port. The dereferences rely on the
// first three always giving a value.
TEST(HttpProxyPort, Rules) {
    EXPECT_EQ(*proxyPortFromText(""), 80);
    EXPECT_EQ(*proxyPortFromText("  "), 80);
    EXPECT_EQ(*proxyPortFromText(" 3128 "), 3128);
    for (const char* bad : {"abc", "3128x", "0", "65536", "-1"}) EXPECT_FALSE(proxyPortFromText(bad)) << bad;
}

}  // namespace
}  // namespace tavo
