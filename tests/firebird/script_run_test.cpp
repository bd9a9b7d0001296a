/*
 * Runs SQL scripts through ScriptRunner against a server database that test::ServerDatabase sets
 * up for each test, then checks the result over a separate connection opened with open(). Each
 * test runs a script and reads two things: the count of failed commands that the runner returns,
 * and the messages passed to the error callback. It then disconnects the runner's session before
 * counting or reading rows. The cases cover a failing command in the middle of a script, SET TERM
 * blocks, COMMIT and ROLLBACK written in the script, CREATE DATABASE with client settings, and
 * undoing macro escapes.
 */
#include <gtest/gtest.h>

#include "fb_fixture.hpp"
#include "firebird/script.hpp"

namespace tavo::fb {
namespace {

class ScriptRun : public test::ServerDatabase {
protected:
    // The base SetUp must run first, because it provides the engine and params that the session is
    // built from.
    void SetUp() override {
        ServerDatabase::SetUp();
        session = Session(engine->clientLibrary, params);
    }
    // Clears errors so that each call reports only its own messages, and returns the runner's
    // count of failed commands.
    int run(std::string_view script) {
        errors.clear();
        ScriptRunner runner(session);
        return runner.run(script, [&](const std::string& m) { errors.push_back(m); });
    }
    // Counts through a new connection, not the runner's session. A failed query throws with the
    // server message instead of reading rows[0] from an empty result.
    std::int64_t count(const std::string& table) {
        auto db = open();
        auto r = db.query("SELECT COUNT(*) FROM " + table);
        if (!r) throw std::runtime_error(r.error().message);
        return r->rows[0][0].integer;
    }
    Session session;
    std::vector<std::string> errors;
};

TEST_F(ScriptRun, FailingCommandIsCountedAndTheRunGoesOn) {
    // Only the insert into the missing table fails. The return of 1, one message naming NOPE and
    // the row counted later show that the runner went on to the third command.
    EXPECT_EQ(run("CREATE TABLE T (I INTEGER); INSERT INTO NOPE VALUES (1); INSERT INTO T VALUES (3);"), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("NOPE"), std::string::npos) << errors[0];
    // The runner's session is closed before the table is read from a separate connection.
    ASSERT_TRUE(session.disconnect());
    EXPECT_EQ(count("T"), 1);
}

TEST_F(ScriptRun, SetTermWithProcedureBody) {
    EXPECT_EQ(run("CREATE TABLE T (I INTEGER);\n"
                  "SET TERM ^ ;\n"
                  "CREATE PROCEDURE P (X INTEGER) AS\nBEGIN\n  INSERT INTO T VALUES (:X);\n  INSERT INTO T VALUES (:X + 1);\nEND ^\n"
                  "SET TERM ; ^\n"
                  "EXECUTE PROCEDURE P(10);\n"),
              0)
        << (errors.empty() ? "" : errors[0]);
    ASSERT_TRUE(session.disconnect());
    // The procedure inserts X and X + 1, so one call gives two rows. This only happens if SET TERM
    // made the whole body, inner semicolons included, a single command.
    EXPECT_EQ(count("T"), 2);
}

TEST_F(ScriptRun, CommitIsCarriedOutByTheRunner) {
    // With auto-commit off, only the COMMIT statements written in the script make work durable.
    session.setAutoCommit(false);
    EXPECT_EQ(run("CREATE TABLE T (I INTEGER); commit; INSERT INTO T VALUES (1); COMMIT WORK; "
                  "INSERT INTO T VALUES (2); ROLLBACK;"),
              0)
        << (errors.empty() ? "" : errors[0]);
    EXPECT_FALSE(session.inTransaction());
    ASSERT_TRUE(session.disconnect());
    // Trace: the table is created and committed by the lower-case commit, row 1 is committed by
    // COMMIT WORK, and row 2 is undone by ROLLBACK. One row remains and no transaction is left
    // open.
    EXPECT_EQ(count("T"), 1);
}

TEST_F(ScriptRun, CreateDatabaseAndClientSettings) {
    std::string created = engine->scratch + "made_by_script.fdb";
    // The session starts with empty params. The script's CREATE DATABASE connects it, and the
    // server prefix puts the host in front of the created path.
    Session fresh(engine->clientLibrary, {});
    fresh.setServerPrefix(engine->host() + ":");
    ScriptRunner runner(fresh);
    std::vector<std::string> errs;
    int n = runner.run("SET SQL DIALECT 3; SET NAMES UTF8; SET CLIENTLIB '" + engine->clientLibrary +
                           "'; CREATE DATABASE '" + created + "'  USER 'SYSDBA' PASSWORD '" + engine->adminPassword +
                           "'  PAGE_SIZE 8192  DEFAULT CHARACTER SET WIN1252; "
                           "CREATE TABLE T (S VARCHAR(10)); INSERT INTO T VALUES ('ação');",
                       [&](const std::string& m) { errs.push_back(m); });
    EXPECT_EQ(n, 0) << (errs.empty() ? "" : errs[0]);
    // SET NAMES changes the session's connection charset, while the database keeps WIN1252 as its
    // default.
    EXPECT_EQ(fresh.params().charset, "UTF8");
    ASSERT_TRUE(fresh.disconnect());
    auto p = params;
    p.database = engine->onServer(created);
    auto db = open(p);
    auto r = db.query("SELECT S, CAST(S AS VARCHAR(10) CHARACTER SET OCTETS), "
                      "(SELECT MON$PAGE_SIZE FROM MON$DATABASE) FROM T");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->rows[0][0].bytes, "ação");
    // The OCTETS cast shows the bytes as stored in the WIN1252 column, one per character, rather
    // than the UTF8 bytes the client sent.
    EXPECT_EQ(r->rows[0][1].bytes, "a\xe7\xe3o");
    EXPECT_EQ(r->rows[0][2], Value::ofInt(8192));
}

TEST_F(ScriptRun, MacroEscapesAreUndone) {
    // With macroEscapes on, the doubled !! and && are reduced to single characters before the
    // command runs. An empty callback is accepted here.
    ScriptRunner runner(session, {.macroEscapes = true});
    ASSERT_EQ(runner.run("CREATE TABLE T (S VARCHAR(20)); INSERT INTO T VALUES ('a!!b&&c');", {}), 0);
    ASSERT_TRUE(session.disconnect());
    auto db = open();
    auto r = db.query("SELECT S FROM T");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows[0][0].bytes, "a!b&c");
}

}  // namespace
}  // namespace tavo::fb
