/*
 * Tests atualizaINI, which refreshes a ServiceSettings from a service folder. It reads proxi.txt
 * first, then the [LOCAL] keys of downloadftp.ini, then sets the folders chosen by TIPO, reloads
 * the schedule and, when asked, authenticates the install folder. ReloadFixture points a
 * SettingsReloadContext at a temporary folder and swaps both callbacks for recorders, so each test
 * writes only the files it needs and can read back both the settings and how far the reload got. A
 * ConversionError stops the reload at the failing key and keeps every value stored before it.
 */
#include "service/settings_reload.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "base/files.hpp"
#include "base/text.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

// A service folder with the three settings files a case writes, and counters
// for the collaborators the reload calls.
struct ReloadFixture {
    test::TempDir dir;
    ServiceSettings s;
    int scheduleReloads = 0;
    std::vector<std::string> authenticated;
    SettingsReloadContext ctx;

    ReloadFixture() {
        ctx.host.exeDir = dir.path();
        // No environment variable is visible to the reload, so the paths it derives depend only on
        // exeDir and the files, never on the test host.
        ctx.host.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        ctx.reloadSchedule = [this] { ++scheduleReloads; };
        ctx.authenticate = [this](const std::string& folder) { authenticated.push_back(folder); };
    }
    void proxy(std::string_view text) { test::writeFile(dir / "proxi.txt", text); }
    void local(std::string_view keys) { test::writeFile(dir / "downloadftp.ini", "[LOCAL]\r\n" + std::string(keys)); }
    // Every call reloads into the same s, so values the test preset or an earlier reload wrote
    // stay unless this reload overwrites them.
    void reload(bool autentica = false) { atualizaINI(s, autentica, ctx); }
    // The default catalogue folder for this host, which CAM_TABDEF takes whenever TIPO does not
    // supply DEFINICAO.
    std::string tabDef() const { return retornaCaminho("TD", ctx.host); }
};

struct ProxyCase {
    const char* name;
    const char* text;
    const char* host;
    const char* port;
    const char* user;
    const char* password;
    bool ftp;
};

TEST(AtualizaINI, ProxyFileGroupsOfSevenLinesTheLastDecides) {
    // Lines run host, port, user, password, then an exact "DOWNLOADFTP" mark. A new group starts
    // every seven lines and the last group overwrites all four fields, so a blank eighth line
    // empties them and "segundo" becomes the host with the rest empty. Values are trimmed but the
    // mark is not, so "DOWNLOADFTP " or lower case leave the FTP flag false. Both CRLF and LF line
    // ends split lines.
    const ProxyCase cases[] = {
        {"four_lines", " proxy.local \r\n3128\r\nusr\r\nsenha \r\n", "proxy.local", "3128", "usr", "senha", false},
        {"ftp_mark", "h\r\n8080\r\nu\r\np\r\nDOWNLOADFTP\r\nx\r\ny\r\n", "h", "8080", "u", "p", true},
        {"ftp_mark_lower_case", "h\r\n8080\r\nu\r\np\r\ndownloadftp\r\n", "h", "8080", "u", "p", false},
        {"ftp_mark_trailing_blank", "h\r\n8080\r\nu\r\np\r\nDOWNLOADFTP \r\n", "h", "8080", "u", "p", false},
        {"seven_plus_blank", "h\r\n8080\r\nu\r\np\r\nDOWNLOADFTP\r\nx\r\ny\r\n\r\n", "", "", "", "", false},
        {"seven_plus_text", "h\r\n8080\r\nu\r\np\r\nDOWNLOADFTP\r\nx\r\ny\r\nsegundo", "segundo", "", "", "", false},
        {"lf_line_ends", "h\n81\nu\np\nDOWNLOADFTP\n", "h", "81", "u", "p", true},
    };
    for (const auto& c : cases) {
        ReloadFixture f;
        // Preset to the opposite of the expected flag, so a case passes only if the reload
        // actually wrote it.
        f.s.OPC_BAIXAR_FTP = !c.ftp;
        f.proxy(c.text);
        f.reload();
        EXPECT_EQ(f.s.NOME_SERVIDOR_PROX, c.host) << c.name;
        EXPECT_EQ(f.s.PORTA_SERVIDOR_PROX, c.port) << c.name;
        EXPECT_EQ(f.s.USUARIO_SERVIDOR_PROX, c.user) << c.name;
        EXPECT_EQ(f.s.SENHA_SERVIDOR_PROX, c.password) << c.name;
        EXPECT_EQ(f.s.OPC_BAIXAR_FTP, c.ftp) << c.name;
    }
}

TEST(AtualizaINI, MissingProxyFileIsCreatedEmptyAndChangesNothing) {
    ReloadFixture f;
    f.s.NOME_SERVIDOR_PROX = "antes";
    f.s.OPC_BAIXAR_FTP = true;
    f.reload();
    EXPECT_TRUE(fileExists(f.dir / "proxi.txt"));
    EXPECT_EQ(test::readFileOrEmpty(f.dir / "proxi.txt"), "");
    // The second reload reads the now existing empty file, so an empty proxi.txt leaves the
    // settings alone rather than resetting them.
    f.reload();  // the empty file is read and again changes nothing
    EXPECT_EQ(f.s.NOME_SERVIDOR_PROX, "antes");
    EXPECT_TRUE(f.s.OPC_BAIXAR_FTP);
}

TEST(AtualizaINI, WithoutDownloadFtpIniTheDefaultsApply) {
    ReloadFixture f;
    f.s.OPC_SERVIDOR_DOWNLOAD = 5;
    f.s.OPC_ESTADO = "SP";
    f.reload();
    EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, f.dir.path());
    EXPECT_EQ(f.s.CAM_TABDEF, f.tabDef());
    EXPECT_EQ(f.s.OPC_ESTADO, "");
    EXPECT_FALSE(f.s.OPC_PASSIVO);
    EXPECT_TRUE(f.s.USA_ACELERADOR);
    // With no downloadftp.ini the server number, state and passive flag are reset and the
    // accelerator turns on. The schedule still reloads once, and nothing is authenticated because
    // autentica is false.
    EXPECT_EQ(f.s.OPC_SERVIDOR_DOWNLOAD, 0);
    EXPECT_EQ(f.scheduleReloads, 1);
    EXPECT_TRUE(f.authenticated.empty());
}

struct LocalCase {
    const char* name;
    const char* keys;
    bool passivo;
    bool acelerador;
    std::int32_t servidor;
};

TEST(AtualizaINI, LocalKeysAndTheirConversions) {
    // ACELERADOR is read as a number, so the word "true" turns it off. A blank SERVIDOR_FTP_1
    // reads as 0. PASSIVE_FTP takes True or False in any case, or a number where nonzero means
    // true.
    const LocalCase cases[] = {
        {"accelerator_true_word_is_off", "ACELERADOR=true\r\n", false, false, 0},
        {"accelerator_one", "ACELERADOR=1\r\n", false, true, 0},
        {"server_one", "SERVIDOR_FTP_1=1\r\n", false, true, 1},
        {"server_zero", "SERVIDOR_FTP_1=0\r\n", false, true, 0},
        {"server_blank", "SERVIDOR_FTP_1=   \r\n", false, true, 0},
        {"server_other_number", "SERVIDOR_FTP_1=7\r\n", false, true, 7},
        {"passive_word", "PASSIVE_FTP=True\r\n", true, true, 0},
        {"passive_number", "PASSIVE_FTP=2\r\n", true, true, 0},
        {"passive_false_any_case", "PASSIVE_FTP=fALSE\r\n", false, true, 0},
    };
    for (const auto& c : cases) {
        ReloadFixture f;
        f.local(c.keys);
        f.reload();
        EXPECT_EQ(f.s.OPC_PASSIVO, c.passivo) << c.name;
        EXPECT_EQ(f.s.USA_ACELERADOR, c.acelerador) << c.name;
        EXPECT_EQ(f.s.OPC_SERVIDOR_DOWNLOAD, c.servidor) << c.name;
    }
}

// PASSIVE_FTP is a Boolean read from a number or a word; TIPO and
// SERVIDOR_FTP_1 stay whole numbers, so a decimal there is still an error.
TEST(AtualizaINI, PassiveFtpIsANumberOrABooleanWord) {
    struct Case {
        const char* value;
        std::optional<bool> passivo;  // nullopt: the reload ends with a ConversionError
    };
    const Case cases[] = {
        {.value = "1.0", .passivo = true},   {.value = "2", .passivo = true},       {.value = " 1 ", .passivo = true},
        {.value = "-1", .passivo = true},    {.value = "0.0", .passivo = false},    {.value = "0", .passivo = false},
        {.value = "0,0", .passivo = false},  {.value = "1e0", .passivo = true},     {.value = "TRUE", .passivo = true},
        {.value = "\"0.0\"", .passivo = false},
        {.value = "sim", .passivo = std::nullopt}, {.value = "", .passivo = std::nullopt},
        {.value = "1.0.0", .passivo = std::nullopt},
    };
    for (const auto& c : cases) {
        ReloadFixture f;
        // Preset to the opposite of the expected value, and to true for failing cases, so the
        // check after a ConversionError can show the old value survived.
        f.s.OPC_PASSIVO = !c.passivo.value_or(false);
        f.local("PASSIVE_FTP=" + std::string(c.value) + "\r\n");
        if (c.passivo) {
            EXPECT_NO_THROW(f.reload()) << c.value;
            EXPECT_EQ(f.s.OPC_PASSIVO, *c.passivo) << c.value;
            EXPECT_EQ(f.scheduleReloads, 1) << c.value;  // the reload went on to its end
        } else {
            EXPECT_THROW(f.reload(), ConversionError) << c.value;
            EXPECT_TRUE(f.s.OPC_PASSIVO) << c.value;  // left as it was
            EXPECT_EQ(f.scheduleReloads, 0) << c.value;
        }
    }
    // A decimal must fail here, unlike the "1.0" that PASSIVE_FTP accepts.
    for (const char* keys : {"TIPO=1.0\r\n", "SERVIDOR_FTP_1=1.0\r\n"}) {
        ReloadFixture f;
        f.local(keys);
        EXPECT_THROW(f.reload(), ConversionError) << keys;
    }
}

TEST(AtualizaINI, FoldersByTipo) {
    {
        ReloadFixture f;
        // With TIPO=2 the install and catalogue folders come from CAMINHO and DEFINICAO, and
        // ESTADO is taken as written.
        f.local("TIPO=2\r\nCAMINHO=" + (f.dir / "instala") + "\r\nDEFINICAO=" + (f.dir / "def") + "\r\nESTADO=MG\r\n");
        f.reload();
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, f.dir / "instala");
        EXPECT_EQ(f.s.CAM_TABDEF, f.dir / "def");
        EXPECT_EQ(f.s.OPC_ESTADO, "MG");
        EXPECT_TRUE(directoryExists(f.dir / "instala"));  // the install folder is created
    }
    {
        ReloadFixture f;
        // With TIPO=1 the install folder comes from CAMEXE in TAVO.INI's [COFIG] section, and the
        // catalogue folder keeps its default. The next block shows the fallback to the EXE path
        // when CAMEXE is absent.
        test::writeFile(f.dir / "TAVO.INI", "[COFIG]\r\nCAMEXE=" + (f.dir / "programas/sub") + "\r\n");
        f.local("TIPO=1\r\n");
        f.reload();
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, f.dir / "programas/sub");
        EXPECT_EQ(f.s.CAM_TABDEF, f.tabDef());
        EXPECT_TRUE(directoryExists(f.dir / "programas/sub"));
    }
    {
        ReloadFixture f;
        f.local("TIPO=1\r\n");
        f.reload();
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, retornaCaminho("EXE", f.ctx.host));
    }
    {
        ReloadFixture f;
        f.s.CAM_ARQ_ATUALIZA = "antes";
        f.s.CAM_TABDEF = "def antes";
        // TIPO=3 leaves both folders as they were before the reload.
        f.local("TIPO=3\r\n");
        f.reload();
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, "antes");
        EXPECT_EQ(f.s.CAM_TABDEF, "def antes");
    }
    {
        // A Windows path is not a folder of this host: nothing is created for it.
        ReloadFixture f;
        f.local("TIPO=2\r\nCAMINHO=C:\\TAVO8\\\r\n");
        f.reload();
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, "C:\\TAVO8\\");
        EXPECT_FALSE(directoryExists(f.dir / "C:\\TAVO8\\"));
    }
}

TEST(AtualizaINI, ABadNumberEndsTheReloadAtThatStep) {
    {
        ReloadFixture f;
        f.s.OPC_ESTADO = "antes";
        f.s.CAM_ARQ_ATUALIZA = "antes";
        f.proxy("novo\r\n");
        // TIPO is converted before ESTADO is read, so the bad number leaves ESTADO and the folder
        // untouched, while proxi.txt has already been applied.
        f.local("TIPO=x\r\nESTADO=MG\r\n");
        EXPECT_THROW(f.reload(true), ConversionError);
        EXPECT_EQ(f.s.NOME_SERVIDOR_PROX, "novo");  // the earlier step kept its values
        EXPECT_EQ(f.s.OPC_ESTADO, "antes");
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, "antes");
        EXPECT_EQ(f.scheduleReloads, 0);
        EXPECT_TRUE(f.authenticated.empty());
    }
    {
        ReloadFixture f;
        f.s.OPC_SERVIDOR_DOWNLOAD = 9;
        f.s.CAM_ARQ_ATUALIZA = "antes";
        // The last key fails after ESTADO, PASSIVE_FTP and ACELERADOR were stored. The folder step
        // would come later, so the folder stays as it was.
        f.local("ESTADO=MG\r\nPASSIVE_FTP=1\r\nACELERADOR=0\r\nSERVIDOR_FTP_1=abc\r\n");
        EXPECT_THROW(f.reload(), ConversionError);
        EXPECT_EQ(f.s.OPC_ESTADO, "MG");
        EXPECT_TRUE(f.s.OPC_PASSIVO);
        EXPECT_FALSE(f.s.USA_ACELERADOR);
        EXPECT_EQ(f.s.OPC_SERVIDOR_DOWNLOAD, 0);  // set to 0 before the conversion
        EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, "antes");
    }
    {
        ReloadFixture f;
        f.s.USA_ACELERADOR = false;
        f.local("ESTADO=MG\r\nPASSIVE_FTP=talvez\r\n");
        EXPECT_THROW(f.reload(), ConversionError);
        EXPECT_EQ(f.s.OPC_ESTADO, "MG");
        EXPECT_FALSE(f.s.USA_ACELERADOR);
    }
}

TEST(AtualizaINI, AuthenticatesTheInstallFolderOnlyWhenAskedAndPassesItsErrorOn) {
    ReloadFixture f;
    // A share path, which authenticate receives exactly as it was stored in CAM_ARQ_ATUALIZA.
    f.local("TIPO=2\r\nCAMINHO=\\\\servidor\\tavo\\\r\n");
    f.reload(false);
    EXPECT_TRUE(f.authenticated.empty());
    f.reload(true);
    EXPECT_EQ(f.authenticated, std::vector<std::string>{"\\\\servidor\\tavo\\"});

    // An exception from authenticate leaves atualizaINI with its own type.
    f.ctx.authenticate = [](const std::string&) { throw std::runtime_error("falhou"); };
    f.s.CAM_ARQ_ATUALIZA.clear();
    EXPECT_THROW(f.reload(true), std::runtime_error);
    EXPECT_EQ(f.s.CAM_ARQ_ATUALIZA, "\\\\servidor\\tavo\\");  // stored before the authentication
    // All three reloads reached the schedule reload, the failing one included, so the schedule
    // reload runs before authentication.
    EXPECT_EQ(f.scheduleReloads, 3);
}

}  // namespace
}  // namespace tavo
