// Status texts of the transfer windows, driven through their progress
// handlers with a fake clock (elapsed time is what these texts depend on).
#include <gtest/gtest.h>

#include <cstdio>

#include "base/event_log.hpp"
#include "transfer/ftp_download_window.hpp"
#include "transfer/http_download_window.hpp"
#include "transfer/progress_text.hpp"
#include "transfer/terminal_progress.hpp"

namespace tavo {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    ServiceConfig config;
    MemoryEventLog log;
    FakeClock clock{DateTime{2024, 1, 5, 10, 0, 0, 0}};
    TransferEnvironment env{config, log, clock};
};

TEST(ProgressText, NumberFormats) {
    FormatSettings br;  // ',' decimal, '.' grouping
    FormatSettings us;
    us.decimalSeparator = '.';
    us.thousandSeparator = ',';
    struct Case {
        double v;
        const char* grouped;
        const char* fixed;
    };
    for (const auto& c : std::vector<Case>{{0, "0,00", "0,00"},
                                           {25, "25,00", "25,00"},
                                           {1234.5, "1.234,50", "1234,50"},
                                           {2000000.004, "2.000.000,00", "2000000,00"},
                                           {-1234.567, "-1.234,57", "-1234,57"},
                                           {99.995, "100,00", "100,00"}}) {
        EXPECT_EQ(formatGrouped2(c.v, br), c.grouped) << c.v;
        EXPECT_EQ(formatFixed2(c.v, br), c.fixed) << c.v;
    }
    EXPECT_EQ(formatGrouped2(1234.5, us), "1,234.50");
}

TEST(HttpWindowProgress, PercentAndSpeed) {
    Fixture f;
    TFrmDownload w(f.env);
    w.IdHTTP1WorkBegin(2048 * 1024);
    EXPECT_EQ(w.pgbrTotalParts, 2048 * 1024);
    EXPECT_EQ(w.iniDow, (DateTime{2024, 1, 5, 10, 0, 0, 0}));

    // Within the first second the speed is 0.
    f.clock.advance(999ms);
    w.IdHTTP1Work(512 * 1024);
    EXPECT_EQ(w.pStatus, "Baixando Atualizações - 25,00% - 0,00K/s");
    EXPECT_EQ(w.pgbrPartsComplete, 512 * 1024);

    f.clock.advance(3001ms);  // 4 s in all
    w.IdHTTP1Work(512 * 1024);
    EXPECT_EQ(w.pStatus, "Baixando Atualizações - 25,00% - 128,00K/s");

    // Whole seconds only: 4.9 s is 4 s; kilobytes round halves to even.
    f.clock.advance(900ms);
    w.IdHTTP1Work(525824);  // 513.5 KB -> 514 KB
    EXPECT_EQ(w.pStatus, "Baixando Atualizações - 25,10% - 128,50K/s");

    w.IdHTTP1WorkEnd();
    EXPECT_EQ(w.pStatus, "Download Concluído");
}

TEST(HttpWindowProgress, ZeroTotalDoesNotDivideByZero) {
    Fixture f;
    TFrmDownload w(f.env);
    w.IdHTTP1WorkBegin(0);  // no length, and no known size
    f.clock.advance(2s);
    w.IdHTTP1Work(4096);
    EXPECT_EQ(w.pStatus, "Baixando Atualizações - 0,00% - 2,00K/s");

    TFrmDownload small(f.env);
    small.IdHTTP1WorkBegin(400);  // rounds to 0 KB
    small.IdHTTP1Work(100);
    EXPECT_EQ(small.pStatus, "Baixando Atualizações - 25,00% - 0,00K/s");
}

TEST(FtpWindowProgress, SpeedAndTimeLeft) {
    Fixture f;
    TFrmDownloadFTP w(f.env);
    w.BytesToTransfer = 4096 * 1024;
    w.IdFTP1WorkBegin(0);  // the client told no count: the SIZE answer is the total
    EXPECT_EQ(w.progressMax, 4096 * 1024);

    // No time has passed: the speed stays 0 and no time left is told.
    w.IdFTP1Work(true, 1024);
    EXPECT_EQ(w.statusPanel1, "Download Velocidade : 0,00 KB/s; ");

    f.clock.advance(2000ms);
    w.IdFTP1Work(true, 1024 * 1024);  // 512 KB/s, 3 MB to go: 6 s
    EXPECT_EQ(w.statusPanel1, "Download Velocidade : 512,00 KB/s; Tempo Restante  0: 0: 6");
    EXPECT_EQ(w.progressPosition, 1024 * 1024);
    w.IdFTP1Work(false, 1024 * 1024);
    EXPECT_EQ(w.statusPanel1.substr(0, 22), "Uploade Velocidade : 5");

    w.IdFTP1WorkEnd();
    EXPECT_EQ(w.statusPanel1, "Transferência Completada.");
    EXPECT_EQ(w.BytesToTransfer, 0u);
    EXPECT_EQ(w.progressPosition, 0);
    EXPECT_EQ(w.averageSpeedKBs(), 0.0);
    w.IdFTP1Disconnected();
    EXPECT_EQ(w.statusPanel1, "Desconectado.");
}

TEST(FtpWindowProgress, TimeLeftFields) {
    EXPECT_EQ(formatTimeLeft(3725), " 1: 2: 5");
    EXPECT_EQ(formatTimeLeft(0), " 0: 0: 0");
    EXPECT_EQ(formatTimeLeft(86399), "23:59:59");
    // Past 18 hours the count does not wrap around.
    EXPECT_EQ(formatTimeLeft(70000), "19:26:40");
    EXPECT_EQ(formatTimeLeft(400000), "111: 6:40");
}

std::string drawnOn(bool forced, const std::function<void(TerminalProgress&, FakeClock&)>& script) {
    std::FILE* out = std::tmpfile();
    FakeClock clock{DateTime{}};
    {
        TerminalProgress p(out, clock, FormatSettings{}, forced);
        script(p, clock);
    }
    std::string text(4096, '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return text;
}

TEST(TerminalProgress, DrawsOneLineOnATerminalAndNothingElsewhere) {
    auto script = [](TerminalProgress& p, FakeClock& clock) {
        TransferSnapshot s{"versao.zip", 512 * 1024, 2048 * 1024, 256 * 1024.0, 6.0, false};
        p.update(s);
        s.received = 600 * 1024;
        p.update(s);  // too soon after the last: skipped
        clock.advance(200ms);
        s.received = 1024 * 1024;
        s.bytesPerSecond = 3 * 1024 * 1024;
        s.secondsLeft = 3725;
        p.update(s);
        s.finished = true;
        p.update(s);
    };
    // A file is not a terminal: nothing at all.
    EXPECT_EQ(drawnOn(false, script), "");
    EXPECT_EQ(drawnOn(true, script),
              "\rversao.zip  25,00%  256,00 KB/s  0:00:06 restante\x1b[K"
              "\rversao.zip  50,00%  3,00 MB/s  1:02:05 restante\x1b[K"
              "\r\x1b[K");
    EXPECT_EQ(progressLine({"x.zip", 2048, 0, 0, std::nullopt, false}, FormatSettings{}), "x.zip  2,00 KB  0,00 KB/s");
}

}  // namespace
}  // namespace tavo
