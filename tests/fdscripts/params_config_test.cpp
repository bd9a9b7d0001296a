/*
 * Checks how TFDScripts turns its _paramsConfig settings into connection state. setParamsConfig
 * splits the Server_Port_Database location into server, port and database and copies them into the
 * security, info and maintenance services. It also parses the page size for restores and resolves
 * the client library path. configuraConexao then rebuilds connectionParams as a plain or a
 * detailed list. The file also checks the version and on-disk-structure facts, and the LIKE
 * quoting in the connected-process query. Each test builds its own TFDScripts from a program
 * folder and admin password, writes _paramsConfig fields directly and calls setParamsConfig before
 * reading derived values.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fdscripts/fd_scripts.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

// Matches a whole entry exactly, in any position, so a test can check only the entries that vary
// and ignore the rest of the list.
bool hasLine(const std::vector<std::string>& list, const std::string& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

// One location string together with everything setParamsConfig and the detailed list should derive
// from it; name becomes the suffix of the generated test name.
struct LocationCase {
    const char* name;
    const char* location;
    const char* server;
    const char* port;
    const char* database;
    // Whether the security service is switched to TCP/IP; false for the "server:path" form without
    // a slash.
    bool servicesTcp;
    // Expected host of both the security and the info service, for example "SRV01/3051", or empty
    // when no server was split out.
    const char* servicesHost;
    const char* protocol;  // in the detailed list
};

class Location : public ::testing::TestWithParam<LocationCase> {};

// The same location must reach every consumer: the accessors, the three services and, after
// configuraConexao, the detailed list.
TEST_P(Location, ServerPortDatabaseServicesAndDetailedList) {
    const auto& c = GetParam();
    TFDScripts fd("/opt/prog", "masterkey");
    fd._paramsConfig.Server_Port_Database = c.location;
    fd._paramsConfig.User_Name = "ZULTAVO8";
    fd._paramsConfig.Password = "abcd";
    ASSERT_TRUE(fd.setParamsConfig());
    EXPECT_EQ(fd.server(), c.server);
    EXPECT_EQ(fd.port(), c.port);
    EXPECT_EQ(fd.pDatabase(), c.database);
    EXPECT_EQ(fd.securityService().tcpip, c.servicesTcp);
    EXPECT_EQ(fd.securityService().host, c.servicesHost);
    EXPECT_EQ(fd.infoService().host, c.servicesHost);
    EXPECT_EQ(fd.maintenanceService().database, c.database);

    // true asks for the detailed list, where Database holds only the path and server, port and
    // protocol appear as separate entries.
    fd.configuraConexao(true);
    const auto& list = fd.connectionParams();
    EXPECT_TRUE(hasLine(list, std::string("Database=") + c.database));
    EXPECT_TRUE(hasLine(list, std::string("Protocol=") + c.protocol));
    EXPECT_TRUE(hasLine(list, std::string("Server=") + c.server));
    EXPECT_TRUE(hasLine(list, std::string("Port=") + c.port));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Location,
    ::testing::Values(
        LocationCase{"server_port_drive_path", "SRV01/3051:C:\\DADOS\\TABEXE.FDB", "SRV01", "3051",
                     "C:\\DADOS\\TABEXE.FDB", true, "SRV01/3051", "TCPIP"},
        LocationCase{"plain_drive_path", "C:\\DADOS\\TABEXE.FDB", "localhost", "3050", "C:\\DADOS\\TABEXE.FDB", true,
                     "localhost/3050", "Local"},
        LocationCase{"loopback_address", "127.0.0.1/3050:C:\\DADOS\\TABEXE.FDB", "127.0.0.1", "3050",
                     "C:\\DADOS\\TABEXE.FDB", true, "127.0.0.1/3050", "Local"},
        LocationCase{"server_colon_path_without_slash", "SRV01:C:\\DADOS\\TABEXE.FDB", "", "SRV01",
                     "C:\\DADOS\\TABEXE.FDB", false, "", "Local"},
        LocationCase{"alias", "TABEXE", "localhost", "3050", "TABEXE", true, "localhost/3050", "Local"},
        LocationCase{"two_colons_without_backslash", "a:b:c", "localhost", "3050", "a:b:c", true, "localhost/3050",
                     "Local"},
        LocationCase{"linux_plain_path", "/srv/tavo/TABEXE.FDB", "localhost", "3050", "/srv/tavo/TABEXE.FDB", true,
                     "localhost/3050", "Local"},
        LocationCase{"linux_server_port_path", "db1/3050:/srv/tavo/TABEXE.FDB", "db1", "3050",
                     "/srv/tavo/TABEXE.FDB", true, "db1/3050", "TCPIP"},
        LocationCase{"linux_server_colon_path", "db1:/srv/tavo/TABEXE.FDB", "", "db1", "/srv/tavo/TABEXE.FDB", false,
                     "", "Local"}),
    [](const ::testing::TestParamInfo<LocationCase>& i) { return std::string(i.param.name); });

// A blank location changes nothing, and a location with no server part replaces only the database,
// so earlier server and port values survive both.
TEST(SetParamsConfig, BlankLocationKeepsTheEarlierSplit) {
    TFDScripts fd("/opt/prog", "masterkey");
    fd._paramsConfig.Server_Port_Database = "SRV01/3051:C:\\X.FDB";
    ASSERT_TRUE(fd.setParamsConfig());
    fd._paramsConfig.Server_Port_Database = "   ";
    ASSERT_TRUE(fd.setParamsConfig());
    EXPECT_EQ(fd.server(), "SRV01");
    EXPECT_EQ(fd.port(), "3051");
    EXPECT_EQ(fd.pDatabase(), "C:\\X.FDB");
    // An unsplit location keeps server and port too.
    fd._paramsConfig.Server_Port_Database = "D:\\Y.FDB";
    ASSERT_TRUE(fd.setParamsConfig());
    EXPECT_EQ(fd.server(), "SRV01");
    EXPECT_EQ(fd.pDatabase(), "D:\\Y.FDB");
}

// Defaults come from the constructor alone, before any setParamsConfig call: the second argument
// becomes the default admin password, and the script counter starts at -1 with an empty script
// error.
TEST(SetParamsConfig, ConstructionDefaults) {
    TFDScripts fd("/opt/prog", "the-admin-pw");
    EXPECT_EQ(fd._paramsConfig.PageSize, "8192");
    EXPECT_EQ(fd._paramsConfig.DefaultCharacter, "WIN1252");
    EXPECT_EQ(fd._paramsConfig.Default_User_Name, "SYSDBA");
    EXPECT_EQ(fd._paramsConfig.Default_Password, "the-admin-pw");
    // The library name is joined to the program folder with a slash, so "/opt/prog" gives
    // "/opt/prog/libfbclient.so".
    EXPECT_EQ(fd._paramsConfig.ClientLib, "/opt/prog/libfbclient.so");
    EXPECT_EQ(fd.server(), "localhost");
    EXPECT_EQ(fd.port(), "3050");
    EXPECT_EQ(fd.nroScriptExec(), -1);
    EXPECT_EQ(fd.pErrorScriptExec(), "");
}

// The page size is trimmed before parsing, so " 16384 " gives 16384; an empty value gives 0 rather
// than an error.
TEST(SetParamsConfig, PageSizeForRestores) {
    TFDScripts fd("/opt/prog", "masterkey");
    fd._paramsConfig.PageSize = " 16384 ";
    ASSERT_TRUE(fd.setParamsConfig());
    EXPECT_EQ(fd.restoreSettings().pageSize, 16384);
    fd._paramsConfig.PageSize = "";
    ASSERT_TRUE(fd.setParamsConfig());
    EXPECT_EQ(fd.restoreSettings().pageSize, 0);
    fd._paramsConfig.PageSize = "8k";
    auto r = fd.setParamsConfig();
    ASSERT_FALSE(r);
    // The message quotes '08k', not the configured '8k', so the text is checked with a leading 0
    // added; that form is consistent with an empty setting parsing to 0.
    EXPECT_EQ(r.error().message, "'08k' is not a valid integer value");
}

// setParamsConfig alone leaves the plain list, whose Database entry is the whole trimmed location
// with no Protocol, Server or Port entries; configuraConexao(true) replaces it with the split
// form.
TEST(ConfiguraConexao, PlainAndDetailedLists) {
    TFDScripts fd("/opt/prog", "masterkey");
    fd._paramsConfig.Server_Port_Database = " SRV01/3051:C:\\DADOS\\TABEXE.FDB ";
    fd._paramsConfig.User_Name = " ZULTAVO8 ";
    fd._paramsConfig.Password = "abcd";
    ASSERT_TRUE(fd.setParamsConfig());
    EXPECT_EQ(fd.connectionParams(),
              (std::vector<std::string>{"DriverID=FB", "DriverName=Firebird", "Database=SRV01/3051:C:\\DADOS\\TABEXE.FDB",
                                        "User_Name=ZULTAVO8", "Password=abcd", "CharacterSet=WIN1252",
                                        "ServerCharSet=WIN1252", "SQLDialect=3", "UseUnicode=False"}));
    fd.configuraConexao(true);
    EXPECT_EQ(fd.connectionParams(),
              (std::vector<std::string>{"DriverID=FB", "DriverName=Firebird", "Database=C:\\DADOS\\TABEXE.FDB",
                                        "Protocol=TCPIP", "Server=SRV01", "Port=3051", "User_Name=ZULTAVO8",
                                        "Password=abcd", "CharacterSet=WIN1252", "ServerCharSet=WIN1252",
                                        "SQLDialect=3", "UseUnicode=False"}));
    EXPECT_TRUE(fd.autoCommit());
    // Even in detailed mode the session keeps the unsplit location.
    EXPECT_EQ(fd.session().params().database, "SRV01/3051:C:\\DADOS\\TABEXE.FDB");
    // The security service logs in with the default admin user, while the info service uses the
    // configured user.
    EXPECT_EQ(fd.securityService().userName, "SYSDBA");
    EXPECT_EQ(fd.infoService().userName, "ZULTAVO8");
}

// Empty, blank, the standard name, the standard name in another folder in any letter case, or a
// missing file all become the program folder's libfbclient.so. Another existing library keeps its
// path. A bare name that exists in the program folder is resolved there.
TEST(ClientLib, Normalisation) {
    test::TempDir program;
    test::TempDir elsewhere;
    test::writeFile(elsewhere / "libfbclient.so", "x");
    test::writeFile(elsewhere / "libfbclient.so.2", "x");
    test::writeFile(elsewhere / "LIBFBCLIENT.SO", "x");
    test::writeFile(program / "custom.so", "x");
    // program.path() is concatenated directly, so it must already end with a separator.
    const std::string standard = program.path() + "libfbclient.so";
    struct Case {
        std::string configured;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"", standard},
        {"   ", standard},
        {"libfbclient.so", standard},
        {elsewhere / "libfbclient.so", standard},        // the usual name elsewhere: the program's own
        {elsewhere / "LIBFBCLIENT.SO", standard},        // in any letter case
        {"/nonexistent/libother.so", standard},          // missing file
        {elsewhere / "libfbclient.so.2", elsewhere / "libfbclient.so.2"},  // another existing library stays
        {" custom.so ", program / "custom.so"},          // a bare name is looked up in the program folder
        {"missing.so", standard},
    };
    for (const auto& c : cases) {
        // A fresh object per case keeps one case's resolved path from feeding the next.
        TFDScripts fd(program.path(), "masterkey");
        fd._paramsConfig.ClientLib = c.configured;
        ASSERT_TRUE(fd.setParamsConfig());
        EXPECT_EQ(fd._paramsConfig.ClientLib, c.expected) << "configured: '" << c.configured << "'";
    }
}

TEST(ClientLib, ResolvedToTheSystemCopyWhenTheProgramFolderHasNone) {
    // rfind with position 0 can only match at the start, so a result of 0 means the resolved path
    // begins with the system folder; a name other than the standard one passes through unchanged.
    EXPECT_EQ(fb::resolveClientLibrary("/nonexistent/dir/libfbclient.so").rfind(fb::kSystemLibraryFolder, 0), 0u);
    EXPECT_EQ(fb::resolveClientLibrary("/nonexistent/dir/libother.so"), "/nonexistent/dir/libother.so");
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

// fillServerVersionFacts copies the raw string to GetFD, then picks description and code from the
// word "firebird" in any letter case followed by its version. Without that word it copies GetODS
// into both. In these cases only 2.5 and 5.0 servers set a required client version, read from the
// first "N." to the next blank. For "Firebird 5.0 LI-V5.0.0.1306" that yields "5.0", because the
// first "5." is in the name.
TEST(VersionFacts, ServerStrings) {
    struct Case {
        std::string server, desc, sigla, client;
    };
    const std::vector<Case> cases{
        {"WI-V1.0.3.972 Firebird 1.0", "FireBird 1.0", "FB10", ""},
        {"WI-V1.5.6.5026 Firebird 1.5", "FireBird 1.5", "FB15", ""},
        {"LI-V2.0.7.13318 Firebird 2.0", "FireBird 2.0", "FB20", ""},
        {"LI-V2.1.7.18553 FIREBIRD 2.1", "FireBird 2.1", "FB21", ""},
        {"LI-V2.5.9.27139 firebird 2.5", "FireBird 2.5", "FB25", "2.5.9.27139"},
        {"LI-V3.0.11.33637 Firebird 3.0", "FireBird 3.0", "FB30", ""},
        {"WI-V5.0.1.1469 Firebird 5.0", "FireBird 5.0", "FB50", "5.0.1.1469"},
        {"Firebird 5.0 LI-V5.0.0.1306", "FireBird 5.0", "FB50", "5.0"},  // from the first "5." to a blank
        {"LI-V5.0.2.1613", "12.0", "12.0", ""},  // the name, not the number, decides
        {"WI-V4.0.2.2816 Firebird 4.0", "FireBird 4.0", "FB40", ""},
        {"something else", "12.0", "12.0", ""},  // GetODS copied
    };
    for (const auto& c : cases) {
        TGetParams p;
        // Preset so the cases without a product name can show that the ODS value is copied.
        p.GetODS = "12.0";
        fillServerVersionFacts(p, c.server);
        EXPECT_EQ(p.GetFD, c.server);
        EXPECT_EQ(p.GetDescFD, c.desc) << c.server;
        EXPECT_EQ(p.GetSiglaFD, c.sigla) << c.server;
        EXPECT_EQ(p.GetVrsFBClientRequired, c.client) << c.server;
    }
}

// ODS strings are matched exactly, so "12.00" is not taken as "12.0". An unknown value gives
// "FireBird OSD <ods>" as description and the raw string as code.
TEST(VersionFacts, OnDiskStructures) {
    struct Case {
        std::string ods, desc, sigla;
    };
    for (const auto& c : std::vector<Case>{{"10.0", "FireBird 1.0", "FB10"},
                                           {"10.1", "FireBird 1.5", "FB15"},
                                           {"11.0", "FireBird 2.0", "FB20"},
                                           {"11.1", "FireBird 2.1", "FB21"},
                                           {"11.2", "FireBird 2.5", "FB25"},
                                           {"12.0", "FireBird 3.0", "FB30"},
                                           {"13.0", "FireBird 4.0", "FB40"},
                                           {"13.1", "FireBird 5.0", "FB50"},
                                           {"14.0", "FireBird OSD 14.0", "14.0"},
                                           {"12.00", "FireBird OSD 12.00", "12.00"}}) {
        TGetParams p;
        fillOdsFacts(p, c.ods);
        EXPECT_EQ(p.GetDescODS, c.desc);
        EXPECT_EQ(p.GetSiglaODS, c.sigla);
    }
}

TEST(ProcessList, OwnNameIsQuotedInsideThePattern) {
    auto sql = consultaProcessosConectados("o'brien");
    EXPECT_NE(sql.find("LIKE UPPER('%o''brien%') ESCAPE '\\')))"), std::string::npos);
    // Wildcards of LIKE in the name are taken as letters.
    sql = consultaProcessosConectados("fd_100%\\x");
    EXPECT_NE(sql.find("LIKE UPPER('%fd\\_100\\%\\\\x%') ESCAPE '\\')))"), std::string::npos) << sql;
    // The last 16 characters are exactly ")) ORDER BY 2, 1", so nothing may follow the ordering
    // clause.
    EXPECT_EQ(sql.substr(sql.size() - 16), ")) ORDER BY 2, 1");
}

}  // namespace
}  // namespace tavo
