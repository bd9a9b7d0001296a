#include <gtest/gtest.h>

#include <map>

#include "base/service_config.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

TEST(ServiceConfig, ReadsTheFileAndTheEnvironmentWins) {
    test::TempDir dir;
    test::writeFile(dir / "DOWNLOAD_TAVO8_SV.ini",
                    "[SERVIDOR_1]\nHTTP=http://um.invalid/\nFTP=FTP.Um.invalid:2121\nFTP_SENHA=from-file\n"
                    "[servidor_2]\nftp=ftp.dois.invalid\n"
                    "[TRANSFERENCIA]\nTEMPO_CONEXAO=abc\n"
                    "[INSTALADORES]\nINSTALADOR_2=SETUP2.EXE\n");
    std::map<std::string, std::string> env{{"TAVO_SERVIDOR_1_FTP_SENHA", "from-env"}, {"TAVO_TABEXE_SENHA", "abcd"}};
    const auto c = ServiceConfig::load(dir.path(), test::environmentFrom(env));
    EXPECT_EQ(c.servers[0].httpBaseUrl, "http://um.invalid/");
    EXPECT_EQ(c.servers[0].ftpHost, "ftp.um.invalid");
    EXPECT_EQ(c.servers[0].ftpPort, 2121);
    EXPECT_EQ(c.servers[0].ftpPassword, "from-env");
    EXPECT_EQ(c.servers[1].ftpHost, "ftp.dois.invalid");
    EXPECT_EQ(c.servers[1].ftpPort, 21);
    EXPECT_EQ(c.tabexePassword, "abcd");
    EXPECT_EQ(c.firebirdAdminUser, "SYSDBA");
    EXPECT_EQ(c.connectTimeoutSeconds, 60);  // garbage keeps the default
    EXPECT_EQ(c.installers[1], "SETUP2.EXE");
    EXPECT_EQ(c.installers[0], "INSTALADOR_TAVO8_1.EXE");
}

}  // namespace
}  // namespace tavo
