/*
 * Tests TFDScripts' reporting and maintenance calls against a fresh database holding one row,
 * 'ação' in T: version and page-size facts stored in _getParams, the server path, the list of
 * other attached programs, and backup, restore, analyze and sweep with their output lines and
 * error properties. The version calls both return a value and fill _getParams, and the tests check
 * that a failed call clears only its own facts. Restores run over the test's own database, so
 * later checks read the restored contents through new attachments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/files.hpp"
#include "base/text.hpp"
#include "fd_fixture.hpp"
#include "fdscripts/fd_scripts.hpp"
#include "firebird/connection.hpp"

namespace tavo {
namespace {

class InfoMaintenance : public test::FdServerDatabase {
protected:
    void SetUp() override {
        prepare({"CREATE TABLE T (S VARCHAR(10))", "INSERT INTO T VALUES ('ação')"});
        fd->_paramsConfig.ClientLib.clear();  // the program folder's, resolved to the system copy
        ASSERT_TRUE(fd->setParamsConfig());
    }
};

TEST_F(InfoMaintenance, VersionsAndPath) {
    // The returned version equals GetFD; against this server the description is "FireBird 3.0" and
    // the short code is "FB30".
    auto v = fd->getVrsFD();
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, fd->_getParams.GetFD);
    EXPECT_EQ(fd->_getParams.GetDescFD, "FireBird 3.0");
    EXPECT_EQ(fd->_getParams.GetSiglaFD, "FB30");
    auto db = fd->getVrsDB();
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(*db, "FireBird 3.0");
    // The new database reports ODS 12.0 and 8192-byte pages; GetDescPageSize prefixes "Pag. ".
    EXPECT_EQ(fd->_getParams.GetODS, "12.0");
    EXPECT_EQ(fd->_getParams.GetPageSize, "8192");
    EXPECT_EQ(fd->_getParams.GetDescPageSize, "Pag. 8192");
    auto p = fd->getCaminhoFD();
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(*p, engine->root + "/");
}

TEST_F(InfoMaintenance, ConnectionFailureReachesTheCaller) {
    fd->_paramsConfig.Server_Port_Database = "127.1/" + std::to_string(engine->port) + ":" + engine->scratch + "none.fdb";
    ASSERT_TRUE(fd->setParamsConfig());
    // With the database file missing, both calls return errors rather than empty values.
    EXPECT_FALSE(fd->getVrsDB());
    EXPECT_FALSE(fd->getListaProcessosConectados());
}

TEST_F(InfoMaintenance, OtherAttachmentsAreListed) {
    // This program's own attachments from this address are left out; another
    // program (isql) is listed.
    auto mine = fb::Connection::attach(client, admin());
    ASSERT_TRUE(mine) << mine.error().message;
    auto none = fd->getListaProcessosConectados();
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(*none, "");

    // isql is fed through a pipe and the list is polled every 50 ms for up to 20 s until its
    // attachment shows up; each entry is the address, "/ ", the program path and '\r'.
    std::string cmd = "FIREBIRD='" + engine->root + "' isql-fb -q >/dev/null 2>&1";
    FILE* isql = popen(cmd.c_str(), "w");
    ASSERT_NE(isql, nullptr);
    std::fprintf(isql, "CONNECT '%s' USER 'SYSDBA' PASSWORD '%s';\n", location.c_str(), engine->adminPassword.c_str());
    std::fflush(isql);
    std::string listed;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline;) {
        auto r = fd->getListaProcessosConectados();
        ASSERT_TRUE(r) << r.error().message;
        if (!r->empty()) {
            listed = *r;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // isql is told to quit and waited for, so it does not stay attached after the test.
    std::fprintf(isql, "QUIT;\n");
    pclose(isql);
    EXPECT_EQ(listed.rfind("127.0.0.1/ ", 0), 0u) << listed;
    EXPECT_NE(listed.find("isql-fb\r"), std::string::npos) << listed;
}

TEST_F(InfoMaintenance, BackupRestoreAnalyzeSweep) {
    std::vector<std::string> masked, shown;
    const std::string fbk = path + ".fbk";
    // The surrounding spaces are trimmed from the backup path, and with masking the user name is
    // replaced by asterisks in each trimmed line sent to the list.
    auto b = fd->execBackup("  " + fbk + "  ", false, &masked);
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_TRUE(*b);
    EXPECT_TRUE(fileExists(fbk));
    EXPECT_FALSE(masked.empty());
    for (const auto& l : masked) {
        EXPECT_EQ(l.find("SYSDBA"), std::string::npos) << l;
        EXPECT_EQ(l, trim(l));
    }

    // Restore over the database itself (replace), lines shown as sent.
    fd->_paramsConfig.PageSize = "";
    ASSERT_TRUE(fd->setParamsConfig());
    auto r = fd->execRestore(fbk, true, &shown);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(fd->pErrorRestoreExec(), "");
    auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
    };
    // The service names the owner in its privilege lines.
    EXPECT_TRUE(has(masked, "gbak:    writing privilege for user *****"));
    EXPECT_TRUE(has(shown, "gbak:    restoring privilege for user SYSDBA"));  // trimmed, name kept

    // A null list is accepted; the lines are simply not collected.
    auto a = fd->execAnalyze(false, nullptr);  // no list: lines dropped
    ASSERT_TRUE(a) << a.error().message;
    auto s = fd->execSweep(true, &shown);
    ASSERT_TRUE(s) << s.error().message;

    // A blank path gives a false value, not an error, so the result can be dereferenced.
    EXPECT_FALSE(*fd->execBackup("   ", false, &masked));
    EXPECT_FALSE(*fd->execRestore("", false, &masked));
}

TEST_F(InfoMaintenance, FailuresAreCollectedAndPassedOn) {
    // The error returned is also kept in pErrorRestoreExec; a backup run afterwards starts with
    // its own error property empty.
    auto r = fd->execRestore(engine->scratch + "missing.fbk", false, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(fd->pErrorRestoreExec(), r.error().message);
    EXPECT_FALSE(fd->pErrorRestoreExec().empty());
    // The next backup starts with an empty error property.
    auto b = fd->execBackup(path + ".again.fbk", false, nullptr);
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(fd->pErrorBackupExec(), "");
}

TEST_F(InfoMaintenance, RestoreReplacesTheDatabaseWithTheConfiguredPageSize) {
    const std::string fbk = path + ".replace.fbk";
    auto b = fd->execBackup(fbk, false, nullptr);
    ASSERT_TRUE(b) << b.error().message;
    {
        auto conn = fb::Connection::attach(client, admin());
        ASSERT_TRUE(conn) << conn.error().message;
        // This row exists only after the backup, so its absence after each restore shows the
        // database was replaced.
        ASSERT_TRUE(conn->execute("INSERT INTO T VALUES ('depois')"));
    }
    // getVrsDB refreshes GetPageSize before the rows are read; the result looks like "16384
    // ação;".
    auto pageAndRows = [&] {
        auto db = fd->getVrsDB();
        if (!db) throw std::runtime_error(db.error().message);
        auto conn = fb::Connection::attach(client, admin());
        if (!conn) throw std::runtime_error(conn.error().message);
        auto r = conn->query("SELECT S FROM T");
        if (!r) throw std::runtime_error(r.error().message);
        std::string rows;
        for (const auto& row : r->rows) rows += row[0].asText() + ";";
        return fd->_getParams.GetPageSize + " " + rows;
    };
    struct Case {
        std::string pageSize, expected;
    };
    // A blank setting leaves the choice to the server, which keeps the page
    // size the backup was made with.
    for (const auto& c : std::vector<Case>{{"16384", "16384 ação;"}, {" 4096 ", "4096 ação;"}, {"", "8192 ação;"}}) {
        fd->_paramsConfig.PageSize = c.pageSize;
        ASSERT_TRUE(fd->setParamsConfig());
        auto r = fd->execRestore(fbk, false, nullptr);
        ASSERT_TRUE(r) << c.pageSize << ": " << r.error().message;
        EXPECT_EQ(pageAndRows(), c.expected) << c.pageSize;
    }
}

TEST_F(InfoMaintenance, ErrorPropertiesHoldTheServersWholeText) {
    // Every part the services manager reports, in order, also when they come
    // on separate reads (backup) instead of together (restore).
    const std::string missing = engine->scratch + "missing.fbk";
    // The error property joins the server's parts with "\n", and the returned error carries the
    // same text.
    auto r = fd->execRestore(missing, false, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(fd->pErrorRestoreExec(),
              "cannot open backup file " + missing + "\n-Exiting before completion due to errors");
    EXPECT_EQ(r.error().message, fd->pErrorRestoreExec());

    // For the backup only the start of the text and the exit line are fixed, since the parts
    // arrive on separate reads.
    auto b = fd->execBackup("/nonexistent-folder/x.fbk", false, nullptr);
    ASSERT_FALSE(b);
    const std::string& text = fd->pErrorBackupExec();
    EXPECT_EQ(text.rfind("cannot open backup file /nonexistent-folder/x.fbk\n", 0), 0u) << text;
    EXPECT_NE(text.find("Exiting before completion due to errors"), std::string::npos) << text;
}

TEST_F(InfoMaintenance, FailuresClearTheFactsFirst) {
    ASSERT_TRUE(fd->getVrsDB());
    ASSERT_TRUE(fd->getVrsFD());
    // Nobody answers on this port: every fact of the failed call is cleared,
    // the other call's facts stay.
    fd->_paramsConfig.Server_Port_Database = "127.1/1:" + path;
    ASSERT_TRUE(fd->setParamsConfig());
    EXPECT_FALSE(fd->getVrsFD());
    const TGetParams& p = fd->_getParams;
    EXPECT_EQ(p.GetFD + p.GetDescFD + p.GetSiglaFD + p.GetVrsFBClientRequired, "");
    EXPECT_EQ(p.GetODS, "12.0");
    EXPECT_FALSE(fd->getVrsDB());
    EXPECT_EQ(p.GetODS + p.GetDescODS + p.GetSiglaODS + p.GetPageSize + p.GetDescPageSize, "");
}

}  // namespace
}  // namespace tavo
