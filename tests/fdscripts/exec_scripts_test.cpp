/*
 * Tests TFDScripts::execScripts, testCnx and verifFD_addUsrDB against a fresh server database
 * holding table T. Each test gets its own database through the fixture's prepare, which hands the
 * RecordingHooks member to TFDScripts, so a test can check which session-log hooks ran and the
 * session's auto-commit state at each call. rows() reads T back over a separate administrator
 * attachment, so it sees only what execScripts committed. The cases cover failures with and
 * without a transaction, blank scripts, literal macro characters, commit detection, SET TERM
 * blocks, hook failures, the connection test and creating the settings' user.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "fd_fixture.hpp"
#include "fdscripts/fd_scripts.hpp"
#include "firebird/connection.hpp"
#include "firebird/services.hpp"

namespace tavo {
namespace {

// Each hook appends its name (with the user for iniciaLog) to calls and the session's autoCommit
// to autoCommitSeen; with fail set both throw, which lets a test show that execScripts goes on
// after a hook fails.
struct RecordingHooks : ILogDBHooks {
    std::vector<std::string> calls;
    std::vector<bool> autoCommitSeen;
    bool fail = false;
    void iniciaLog(fb::Session& s, const std::vector<std::string>&, const std::string& user) override {
        calls.push_back("iniciaLog:" + user);
        autoCommitSeen.push_back(s.autoCommit());
        if (fail) throw std::runtime_error("procedure SET_CONTEXTO not found");
    }
    void logDesligado(fb::Session& s, const std::vector<std::string>&) override {
        calls.push_back("logDesligado");
        autoCommitSeen.push_back(s.autoCommit());
        if (fail) throw std::runtime_error("procedure ADDLOG not found");
    }
};

class ExecScripts : public test::FdServerDatabase {
protected:
    void SetUp() override { prepare({"CREATE TABLE T (I INTEGER, S VARCHAR(30))"}, &hooks); }

    // Throws instead of asserting, because gtest's ASSERT macros only work in functions returning
    // void.
    fb::ResultTable rows() {
        auto conn = fb::Connection::attach(client, admin());
        if (!conn) throw std::runtime_error(conn.error().message);
        auto r = conn->query("SELECT I, S FROM T ORDER BY I");
        if (!r) throw std::runtime_error(r.error().message);
        return *r;
    }

    RecordingHooks hooks;
};

// The middle statement names a table that does not exist, so the rows left in T show whether the
// first and third statements survived the failure.
constexpr const char* kSecondFails =
    "INSERT INTO T VALUES (1, 'a'); INSERT INTO NO_TABLE VALUES (2); INSERT INTO T VALUES (3, 'c');";

TEST_F(ExecScripts, WithoutTransactionAFailingCommandLeavesTheOthers) {
    // Without a transaction the run still returns true: rows 1 and 3 are kept, and the error text
    // holds the single NO_TABLE message with no '\r' separator.
    EXPECT_TRUE(fd->execScripts(kSecondFails, 5, false, true, ""));
    const auto& err = fd->pErrorScriptExec();
    EXPECT_NE(err.find("NO_TABLE"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << "exactly one message expected: " << err;
    auto r = rows();
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1][0], fb::Value::ofInt(3));
    // Back to the resting state: plain list, auto-commit on, disconnected.
    EXPECT_EQ(fd->connectionParams()[2], "Database=" + location);
    EXPECT_TRUE(fd->autoCommit());
    EXPECT_FALSE(fd->connected());
}

TEST_F(ExecScripts, WithTransactionAFailingCommandRollsEverythingBack) {
    // With a transaction the run returns false and the error text is the server's message, then
    // '\r', then "Erro script" with the script number passed in (7 here).
    EXPECT_FALSE(fd->execScripts(kSecondFails, 7, true, true, ""));
    const auto& err = fd->pErrorScriptExec();
    auto cr = err.find('\r');
    ASSERT_NE(cr, std::string::npos) << err;
    EXPECT_NE(err.substr(0, cr).find("NO_TABLE"), std::string::npos) << err;
    EXPECT_EQ(err.substr(cr + 1), "Erro script 7");
    EXPECT_FALSE(fd->inTransaction());
    // Even row 1, inserted before the failure, is gone.
    EXPECT_TRUE(rows().rows.empty());
    // The failed run leaves the detailed list in place.
    EXPECT_EQ(fd->connectionParams()[3], "Protocol=TCPIP");
}

TEST_F(ExecScripts, WithTransactionSuccessCommits) {
    EXPECT_TRUE(fd->execScripts("INSERT INTO T VALUES (1, 'a'); INSERT INTO T VALUES (2, 'b');", 1, true, true, ""));
    EXPECT_EQ(fd->pErrorScriptExec(), "");
    EXPECT_EQ(rows().rows.size(), 2u);
}

TEST_F(ExecScripts, BlankScriptChangesNothing) {
    fd->setPErrorScriptExec("earlier");
    // A script of spaces, CR, LF and tab returns true before anything runs: the earlier error text
    // stays, the script number stays at -1 and no hook is called, although a user is given.
    EXPECT_TRUE(fd->execScripts(" \r\n\t ", 3, true, false, "someone"));
    EXPECT_EQ(fd->pErrorScriptExec(), "earlier");
    EXPECT_EQ(fd->nroScriptExec(), -1);
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(ExecScripts, MacroCharactersReachTheServerAsWritten) {
    // The '!' and '&' sequences must reach the server unchanged, and the accented text must come
    // back byte for byte.
    EXPECT_TRUE(fd->execScripts("INSERT INTO T VALUES (1, 'Olá! A&B !! && !x &y');", 1, false, true, ""));
    EXPECT_EQ(fd->pErrorScriptExec(), "");
    EXPECT_EQ(rows().rows.at(0)[1].bytes, "Olá! A&B !! && !x &y");
}

TEST_F(ExecScripts, CommitInTheScriptSwitchesAutoCommitOff) {
    struct Case {
        const char* script;
        bool autoCommit;
    };
    // The auto-commit seen by the single hook call shows how the script was judged: lowercase
    // "commit;", a COMMIT WORK inside a comment and one inside a string literal all switch
    // auto-commit off, while "COMMIT ;" with a space before the semicolon leaves it on.
    for (const Case& c : {Case{"INSERT INTO T VALUES (1, 'a'); commit;", false},
                          Case{"INSERT INTO T VALUES (2, 'b'); /* COMMIT WORK; */", false},
                          Case{"INSERT INTO T VALUES (3, 'COMMIT WORK;');", false},
                          Case{"INSERT INTO T VALUES (4, 'd'); COMMIT ;", true}}) {
        hooks.autoCommitSeen.clear();
        EXPECT_TRUE(fd->execScripts(c.script, 1, false, false, "")) << c.script << ": " << fd->pErrorScriptExec();
        ASSERT_EQ(hooks.autoCommitSeen.size(), 1u);
        EXPECT_EQ(hooks.autoCommitSeen[0], c.autoCommit) << c.script;
    }
    // Rows 1 to 3 were inserted with auto-commit off, and they still count, so closing committed
    // them.
    EXPECT_EQ(rows().rows.size(), 4u);  // the open transactions were committed on close
}

TEST_F(ExecScripts, SetTermBlocksWithProcedureBodies) {
    // The SET TERM lines change the terminator to '^', so the semicolon inside the procedure body
    // does not split the CREATE PROCEDURE statement; the single row comes from executing P.
    EXPECT_TRUE(fd->execScripts("SET TERM ^ ;\n"
                                "CREATE PROCEDURE P AS BEGIN INSERT INTO T VALUES (9, 'p'); END ^\n"
                                "SET TERM ; ^\n"
                                "EXECUTE PROCEDURE P;",
                                1, false, true, ""))
        << fd->pErrorScriptExec();
    EXPECT_EQ(fd->pErrorScriptExec(), "");
    EXPECT_EQ(rows().rows.size(), 1u);
}

TEST_F(ExecScripts, SessionLogHooks) {
    // With the fourth argument true and an empty user no hook runs; a non-empty user, passed on
    // untrimmed, brings iniciaLog, and the fourth argument false also brings logDesligado.
    EXPECT_TRUE(fd->execScripts("INSERT INTO T VALUES (1, 'a');", 1, false, true, ""));
    EXPECT_TRUE(hooks.calls.empty());  // the service's own call reaches no session log
    EXPECT_TRUE(fd->execScripts("INSERT INTO T VALUES (2, 'a');", 1, false, true, "  MARIA "));
    EXPECT_TRUE(fd->execScripts("INSERT INTO T VALUES (3, 'a');", 1, false, false, "JOAO"));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"iniciaLog:  MARIA ", "iniciaLog:JOAO", "logDesligado"}));
    // Failures of the hooks are ignored.
    hooks.fail = true;
    // Both hooks throw here, yet the run succeeds, leaves no error text and inserts row 4.
    EXPECT_TRUE(fd->execScripts("INSERT INTO T VALUES (4, 'a');", 1, false, false, "JOAO"));
    EXPECT_EQ(fd->pErrorScriptExec(), "");
    EXPECT_EQ(rows().rows.size(), 4u);
}

TEST_F(ExecScripts, TestCnx) {
    // testCnx(false) connects and stays connected until closeCnx.
    EXPECT_EQ(fd->testCnx(false).value_or(false), true);
    EXPECT_TRUE(fd->connected());
    fd->closeCnx();
    EXPECT_FALSE(fd->connected());
    // A database file that does not exist: testCnx(false) gives false as a value, testCnx(true) an
    // error naming the file, and neither leaves a connection open.
    fd->_paramsConfig.Server_Port_Database = "127.1/" + std::to_string(engine->port) + ":" + engine->scratch + "none.fdb";
    ASSERT_TRUE(fd->setParamsConfig());
    auto quiet = fd->testCnx(false);
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(*quiet);
    auto loud = fd->testCnx(true);
    ASSERT_FALSE(loud);
    EXPECT_NE(loud.error().message.find("none.fdb"), std::string::npos) << loud.error().message;
    EXPECT_FALSE(fd->connected());
}

TEST_F(ExecScripts, VerifAddUsrDB) {
    fd->_paramsConfig.User_Name = "VERIF_USER";
    fd->_paramsConfig.Password = "pw12";
    ASSERT_TRUE(fd->setParamsConfig());
    // The settings' user and password are created on the server once; a login with them must
    // succeed, and a second call finds the user and answers true without adding another.
    auto first = fd->verifFD_addUsrDB();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(*first);
    fb::ServiceManager admin(client, {engine->host(), "SYSDBA", engine->adminPassword});
    auto users = admin.listUsers();
    ASSERT_TRUE(users);
    EXPECT_EQ(std::count_if(users->begin(), users->end(), [](auto& u) { return u.userName == "VERIF_USER"; }), 1);
    // The user can log in with the settings' password.
    auto conn = fb::Connection::attach(client, {.database = location, .user = "VERIF_USER", .password = "pw12"});
    EXPECT_TRUE(conn) << conn.error().message;
    // Present already: nobody is added and the answer is true.
    auto again = fd->verifFD_addUsrDB();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(*again);
}

TEST_F(ExecScripts, VerifAddUsrDBErrorsGoOnWithoutTheSecret) {
    // A wrong administrator secret must fail without its text appearing in the error.
    fd->_paramsConfig.Default_Password = "wrong-admin-secret";
    ASSERT_TRUE(fd->setParamsConfig());
    auto r = fd->verifFD_addUsrDB();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find("wrong-admin-secret"), std::string::npos);

    fd->_paramsConfig.Default_Password = engine->adminPassword;
    // Port 1 is unreachable, and the error must name the host so the failure can be traced.
    fd->_paramsConfig.Server_Port_Database = "127.0.0.1/1:/x/TABEXE.FDB";  // nothing listens on port 1
    ASSERT_TRUE(fd->setParamsConfig());
    auto unreachable = fd->verifFD_addUsrDB();
    ASSERT_FALSE(unreachable);
    EXPECT_NE(unreachable.error().message.find("127.0.0.1"), std::string::npos) << unreachable.error().message;
}

}  // namespace
}  // namespace tavo
