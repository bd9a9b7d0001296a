/*
 * Tests the steps that log in to a network share. GERA_BAT_AUTENTICA_USUARIO_REDE writes a batch
 * file with a NET USE line, and EXECUTA_BAT_AUTENTICA_USUARIO_REDE runs it.
 * autenticaUsuarioWindows reads an enciphered account from TAVO.INI and writes the outcome to
 * RunLog objects. ServiceFolder builds that INI with TEvCriptografa under kKey, and leftovers()
 * shows whether any other file stayed behind. The ShareAuthWithSamba tests use one Samba server
 * for the whole suite, started by a project script, with the port written into the share name. The
 * checks ensure that the password text never reaches the logs.
 */
#include "host/share_auth.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.hpp"
#include "host/cipher.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "T4v0";

// One banner line of the batch file: echo followed by 59 copies of the given byte.
std::string banner(char byte) { return "echo " + std::string(59, byte); }

TEST(GeraBatAutenticaUsuarioRede, WritesTheBatchFileByteForByteReadableByTheServiceOnly) {
    test::TempDir dir;
    const std::string bat = dir / "DOW_AUTENTICA_USR_REDE.bat";
    // The password and the user are trimmed, the percent sign is doubled for the batch language,
    // and the UTF-8 user name is written as a single byte per character.
    GERA_BAT_AUTENTICA_USUARIO_REDE(bat, "\\\\servidor\\tavo", "  s3nh@ 100% \t", " usu\xC3\xA1rio ");
    const std::string lines[] = {
        "@echo off",
        "",
        "echo Aguarde... Autenticando usuario na rede !",
        "echo.",
        "",
        "NET USE \\\\servidor\\tavo \"s3nh@ 100%%\" /USER:\"usu\xE1rio\" /PERSISTENT:YES",
        "",
        "if errorlevel 1 echo Erro ao autenticar usuario na rede...",
        "if errorlevel 1 goto :ERRO",
        "",
        "if errorlevel 1 goto :ERRO",
        "echo.",
        banner('\xDC'),
        "echo          !!!  Operacao concluida com exito  !!!            ",
        banner('\xDF'),
        "goto :FIM",
        "",
        ":ERRO",
        "",
        "echo.",
        banner('\xDC'),
        "echo               !!!  Ocorreram problemas  !!!                ",
        banner('\xDF'),
        "goto :FIM",
        "",
        ":FIM",
        "",
        "",
        "exit",
    };
    // Every line, the last one included, ends in CR LF.
    std::string expected;
    for (const auto& l : lines) expected += l + "\r\n";
    EXPECT_EQ(test::readFileOrEmpty(bat), expected);
    struct stat st {};
    ASSERT_EQ(::stat(bat.c_str(), &st), 0);
    // Only the owner may read and write the file, which holds the password in clear on the NET USE
    // line.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(GeraBatAutenticaUsuarioRede, RefusesWhatItCannotWrite) {
    test::TempDir dir;
    try {
        // A missing target folder is reported with that folder's path, ending in a separator.
        GERA_BAT_AUTENTICA_USUARIO_REDE(dir / "nada/x.bat", "\\\\s\\t", "p", "u");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Diretório \"" + (dir / "nada/") + "\" não foi encontrado!");
    }
    // The values are written inside double quotes on one line, so a quote in the password or a
    // line break in the user is refused with invalid_argument, and no file is written.
    EXPECT_THROW(GERA_BAT_AUTENTICA_USUARIO_REDE(dir / "x.bat", "\\\\s\\t", "a\"b", "u"), std::invalid_argument);
    EXPECT_THROW(GERA_BAT_AUTENTICA_USUARIO_REDE(dir / "x.bat", "\\\\s\\t", "p", "u\r\nexit"), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bat"));
}

TEST(LinhaNetUse, UsesTheShortFormWhichIsEmptyForAMissingLocalFolder) {
    // For a local folder that does not exist, the share part is empty, which leaves two blanks
    // after NET USE.
    EXPECT_EQ(linhaNetUse("/no/such/folder", "p", "u"), "NET USE  \"p\" /USER:\"u\" /PERSISTENT:YES");
}

TEST(ExecutaBatAutenticaUsuarioRede, MissingFileIsAnError) {
    test::TempDir dir;
    RunLog memo;
    try {
        // The batch file must exist before it is run, and the error quotes its path.
        EXECUTA_BAT_AUTENTICA_USUARIO_REDE(dir / "x.bat", memo, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "O arquivo \"" + (dir / "x.bat") + "\" não foi encontrado!");
    }
}

// The service folder of one test: TAVO.INI with an enciphered account.
struct ServiceFolder {
    test::TempDir dir;
    ShareAuthContext ctx;
    RunLog memoMsg;
    RunLog memoAutentica;

    // An empty user writes an INI with no account. Otherwise both values are stored as hex under
    // [COFIG], with the same key the context uses. The fake environment returns nothing for every
    // name.
    ServiceFolder(const std::string& user, const std::string& password) {
        ctx.host.exeDir = dir.path();
        ctx.host.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        ctx.cipherKey = kKey;
        if (user.empty()) {
            test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nDownload_Semana=\r\n");
        } else {
            const TEvCriptografa crip(kKey);
            test::writeFile(dir / "TAVO.INI", "[COFIG]\r\nUsrRede=" + crip.TextToCriptoHex(user) +
                                                  "\r\nUsrSenhaRede=" + crip.TextToCriptoHex(password) + "\r\n");
        }
    }

    // Only TAVO.INI may remain: no batch file, no credentials file.
    std::vector<std::string> leftovers() const {
        // Lists every entry in the folder except TAVO.INI.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "TAVO.INI") names.push_back(e.path().filename().string());
        return names;
    }
};

TEST(AutenticaUsuarioWindows, NoAccountWritesAndLogsNothing) {
    ServiceFolder f("", "");
    // No account means success with nothing logged, both for a real share and for a blank folder.
    EXPECT_TRUE(autenticaUsuarioWindows("\\\\servidor\\tavo", f.ctx, f.memoMsg, f.memoAutentica));
    EXPECT_TRUE(f.memoMsg.lines().empty());
    EXPECT_TRUE(f.leftovers().empty());
    EXPECT_TRUE(autenticaUsuarioWindows("   ", f.ctx, f.memoMsg, f.memoAutentica));
    EXPECT_TRUE(f.memoMsg.lines().empty());
}

TEST(AutenticaUsuarioWindows, AQuoteInThePasswordIsRefusedWithoutRunningAnything) {
    ServiceFolder f("tavo", "abc\"def");
    // The call still returns true, and the failure shows only in the log. The folder without its
    // trailing backslash is at index 2, the failure at 3 and the reason at 4.
    EXPECT_TRUE(autenticaUsuarioWindows("\\\\servidor\\tavo\\", f.ctx, f.memoMsg, f.memoAutentica));
    const auto& log = f.memoMsg.lines();
    ASSERT_EQ(log.size(), 6u) << f.memoMsg.text();
    EXPECT_EQ(log[2], "\\\\servidor\\tavo");
    EXPECT_EQ(log[3], "Autenticação do usuário na rede: Falhou!");
    EXPECT_NE(log[4].find("aspas duplas"), std::string::npos);
    // No part of the password appears anywhere in the log.
    EXPECT_EQ(f.memoMsg.text().find("abc"), std::string::npos);
    EXPECT_TRUE(f.leftovers().empty());
}

TEST(AutenticaUsuarioWindows, MissingCipherKeyIsToldInTheRunLog) {
    ServiceFolder f("tavo", "segredo");
    // With no cipher key the account cannot be read, and the logged reason points at
    // [CRIPTOGRAFIA] CHAVE.
    f.ctx.cipherKey.clear();
    EXPECT_TRUE(autenticaUsuarioWindows("\\\\servidor\\tavo", f.ctx, f.memoMsg, f.memoAutentica));
    ASSERT_GE(f.memoMsg.lines().size(), 5u);
    EXPECT_EQ(f.memoMsg.lines()[3], "Autenticação do usuário na rede: Falhou!");
    EXPECT_NE(f.memoMsg.lines()[4].find("[CRIPTOGRAFIA] CHAVE"), std::string::npos);
}

// A Samba server of the project's own script, on loopback, for one test.
class SambaServer {
public:
    // Starts the server through bash with a 60-second limit. Failures are kept in error_ rather
    // than thrown, so the suite's SetUp can report them in each test.
    SambaServer(const std::string& user, const std::string& password) {
        script_ = test::sourceDir() + "/scripts/samba-server.sh";
        const auto run = runCaptured({"/bin/bash", script_, "start", scratch_.path() + "samba", user, password}, 60s);
        if (!run || run->exitCode != 0) {
            error_ = "could not start the Samba server with " + script_ + " (run scripts/setup.sh): " +
                     (run ? run->err + run->out : run.error().message);
            return;
        }
        // The start output must hold a line beginning with port=. Each match overwrites port_, so
        // the last one counts.
        for (const auto& line : splitLines(run->out))
            if (line.rfind("port=", 0) == 0) port_ = line.substr(5);
        if (port_.empty()) error_ = script_ + " printed no port: " + run->out;
    }
    // Stops the server that used the same state folder. The result of the stop is ignored.
    ~SambaServer() { (void)runCaptured({"/bin/bash", script_, "stop", scratch_.path() + "samba"}, 30s); }
    const std::string& error() const { return error_; }
    // The share as the suite would name it, with our ":port" addition.
    std::string share(char sep) const {
        const std::string s(1, sep);
        // Two separators, the loopback host with :port, one separator and data, all written with
        // the chosen separator.
        return s + s + "127.0.0.1:" + port_ + s + "data";
    }

private:
    test::TempDir scratch_;
    std::string script_;
    std::string port_;
    std::string error_;
};

constexpr const char* kUser = "tavo_rede";
constexpr const char* kPassword = "S3nh@ 100% forte";

class ShareAuthWithSamba : public ::testing::Test {
protected:
    // One server for the whole suite, and SetUp fails every test when it did not start.
    static void SetUpTestSuite() { server_ = new SambaServer(kUser, kPassword); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(server_->error(), ""); }
    static SambaServer* server_;
};
SambaServer* ShareAuthWithSamba::server_ = nullptr;

TEST_F(ShareAuthWithSamba, RightPasswordIsLoggedAsSuccess) {
    // The blanks around the stored password are trimmed before it is used.
    ServiceFolder f(kUser, std::string("  ") + kPassword + " ");  // blanks around the password are not part of it
    const std::string folder = server_->share('\\');
    EXPECT_TRUE(autenticaUsuarioWindows(folder + "\\", f.ctx, f.memoMsg, f.memoAutentica));
    const std::vector<std::string> expected{
        std::string(kSeparatorLine),
        "Atenção, a opção abaixo só é valida para diretório na rede, caso contrário ignorá-la.",
        folder,  // the trailing backslash is dropped
        "Autenticação do usuário na rede: Realizada com sucesso!",
        std::string(kSeparatorLine),
    };
    // Success gives exactly these five lines and leaves the second log empty.
    EXPECT_EQ(f.memoMsg.lines(), expected) << f.memoMsg.text();
    EXPECT_TRUE(f.memoAutentica.lines().empty());
    EXPECT_TRUE(f.leftovers().empty());
}

TEST_F(ShareAuthWithSamba, WrongPasswordIsLoggedAsFailureWithTheReason) {
    ServiceFolder f(kUser, "errada%senha");
    // Forward slashes are accepted, and the folder is logged with them unchanged.
    EXPECT_TRUE(autenticaUsuarioWindows(server_->share('/'), f.ctx, f.memoMsg, f.memoAutentica));
    const auto& log = f.memoMsg.lines();
    ASSERT_GE(log.size(), 6u) << f.memoMsg.text();
    EXPECT_EQ(log[2], server_->share('/'));
    EXPECT_EQ(log[3], "Autenticação do usuário na rede: Falhou!");
    // The reason quoted from the client output is the logon failure status, while the wrong
    // password itself never appears.
    EXPECT_NE(f.memoMsg.text().find("NT_STATUS_LOGON_FAILURE"), std::string::npos) << f.memoMsg.text();
    EXPECT_EQ(log.back(), kSeparatorLine);
    EXPECT_EQ(f.memoMsg.text().find("errada"), std::string::npos);
    EXPECT_TRUE(f.leftovers().empty());
}

TEST_F(ShareAuthWithSamba, UnknownShareFails) {
    ServiceFolder f(kUser, kPassword);
    // A share name that does not exist fails with the bad network name status, again without the
    // password in the log.
    EXPECT_TRUE(autenticaUsuarioWindows(server_->share('/') + "_nao_existe", f.ctx, f.memoMsg, f.memoAutentica));
    ASSERT_GE(f.memoMsg.lines().size(), 4u);
    EXPECT_EQ(f.memoMsg.lines()[3], "Autenticação do usuário na rede: Falhou!");
    EXPECT_NE(f.memoMsg.text().find("NT_STATUS_BAD_NETWORK_NAME"), std::string::npos) << f.memoMsg.text();
    EXPECT_EQ(f.memoMsg.text().find("S3nh@"), std::string::npos);
}

}  // namespace
}  // namespace tavo
