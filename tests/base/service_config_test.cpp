/*
 * Checks ServiceConfig::load, which reads DOWNLOAD_TAVO8_SV.ini from a folder and merges values
 * from an injected environment, with the environment taking precedence. It also checks the
 * fallbacks and clamping of the transfer retry settings.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/service_config.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

TEST(ServiceConfig, ReadsTheFileAndTheEnvironmentWins) {
    test::TempDir dir;
    // Section and key names differ in case on purpose ("servidor_2", "ftp"), and the FTP value
    // holds a port after ':'.
    test::writeFile(dir / "DOWNLOAD_TAVO8_SV.ini",
                    "[SERVIDOR_1]\nHTTP=http://um.invalid/\nFTP=FTP.Um.invalid:2121\nFTP_SENHA=from-file\n"
                    "[servidor_2]\nftp=ftp.dois.invalid\n"
                    "[TRANSFERENCIA]\nTEMPO_CONEXAO=abc\n"
                    "[INSTALADORES]\nINSTALADOR_2=SETUP2.EXE\n");
    // The variable names are TAVO_ followed by the section and key, so TAVO_SERVIDOR_1_FTP_SENHA
    // overrides FTP_SENHA in SERVIDOR_1.
    std::map<std::string, std::string> env{{"TAVO_SERVIDOR_1_FTP_SENHA", "from-env"}, {"TAVO_TABEXE_SENHA", "abcd"}};
    const auto c = ServiceConfig::load(dir.path(), test::environmentFrom(env));
    EXPECT_EQ(c.servers[0].httpBaseUrl, "http://um.invalid/");
    // The host is lowercased and separated from its port, so "FTP.Um.invalid:2121" gives host
    // "ftp.um.invalid" and port 2121.
    EXPECT_EQ(c.servers[0].ftpHost, "ftp.um.invalid");
    EXPECT_EQ(c.servers[0].ftpPort, 2121);
    EXPECT_EQ(c.servers[0].ftpPassword, "from-env");
    EXPECT_EQ(c.servers[1].ftpHost, "ftp.dois.invalid");
    // With no port given, the port is 21.
    EXPECT_EQ(c.servers[1].ftpPort, 21);
    EXPECT_EQ(c.tabexePassword, "abcd");
    EXPECT_EQ(c.firebirdAdminUser, "SYSDBA");
    EXPECT_EQ(c.connectTimeoutSeconds, 60);  // garbage keeps the default
    EXPECT_EQ(c.installers[1], "SETUP2.EXE");
    // servers and installers are zero-based, so index 0 is entry 1, and an installer not named in
    // the file gets the default name INSTALADOR_TAVO8_1.EXE.
    EXPECT_EQ(c.installers[0], "INSTALADOR_TAVO8_1.EXE");
}

TEST(ServiceConfig, RetriesAndPartialFiles) {
    struct Case {
        const char* name;
        const char* section;
        int retries, pause, pauseMax, days;
    };
    // Columns are retries, first pause, pause limit and partial-file age in days; the "defaults"
    // row shows 5, 5, 120 and 7 when the section is empty.
    const std::vector<Case> cases{
        {"defaults", "", 5, 5, 120, 7},
        {"set", "TENTATIVAS=3\nPAUSA_SEGUNDOS=2\nPAUSA_MAXIMA_SEGUNDOS=30\nDIAS_PARCIAL=1\n", 3, 2, 30, 1},
        {"switched off", "TENTATIVAS=0\nDIAS_PARCIAL=0\n", 0, 5, 120, 0},
        {"negative reads as off", "TENTATIVAS=-2\nPAUSA_SEGUNDOS=-1\nDIAS_PARCIAL=-3\n", 0, 0, 120, 0},
        {"a limit below the first pause is the first pause", "PAUSA_SEGUNDOS=40\nPAUSA_MAXIMA_SEGUNDOS=10\n", 5, 40, 40, 7},
        {"garbage keeps the default", "TENTATIVAS=x\nDIAS_PARCIAL=sete\n", 5, 5, 120, 7},
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps one case's file from leaking into the next.
        test::TempDir dir;
        test::writeFile(dir / "DOWNLOAD_TAVO8_SV.ini", std::string("[TRANSFERENCIA]\n") + c.section);
        // An empty environment keeps overrides out, so only the file decides.
        const auto k = ServiceConfig::load(dir.path(), test::environmentFrom({}));
        EXPECT_EQ(k.transferRetries, c.retries) << c.name;
        EXPECT_EQ(k.retryPauseSeconds, c.pause) << c.name;
        EXPECT_EQ(k.retryPauseMaxSeconds, c.pauseMax) << c.name;
        EXPECT_EQ(k.partialMaxAgeDays, c.days) << c.name;
    }
}

}  // namespace
}  // namespace tavo
