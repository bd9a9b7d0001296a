/*
 * Exercises ServiceManager against the test server from test::ServerDatabase: the server version
 * and install path, listing and adding users, backup, restore, validate and sweep. Each step
 * builds a new manager through manager(), which logs in as SYSDBA with the engine's admin
 * password, so the steps share no manager object. Every call returns an expected-like value: a
 * true value holds the data, and a false one holds an error whose message the tests inspect,
 * including checks that a wrong password is not repeated in it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.hpp"
#include "fb_fixture.hpp"
#include "firebird/services.hpp"

namespace tavo::fb {
namespace {

using test::ServerDatabase;

class Services : public ServerDatabase {
protected:
    // A new manager on every call, logged in as SYSDBA on the engine's host.
    ServiceManager manager() { return ServiceManager(client, {engine->host(), "SYSDBA", engine->adminPassword}); }
};

bool hasUser(const std::vector<ServerUser>& users, const std::string& name) {
    return std::any_of(users.begin(), users.end(), [&](const ServerUser& u) { return u.userName == name; });
}

TEST_F(Services, VersionAndInstallPath) {
    auto v = manager().serverVersion();
    ASSERT_TRUE(v) << v.error().message;
    // The server must report a Firebird 3 version, and the install path must be the engine root
    // with a trailing slash.
    EXPECT_NE(v->find("Firebird 3"), std::string::npos) << *v;
    auto p = manager().installPath();
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(*p, engine->root + "/");
}

TEST_F(Services, ListAndAddUsers) {
    auto users = manager().listUsers();
    ASSERT_TRUE(users) << users.error().message;
    EXPECT_TRUE(hasUser(*users, "SYSDBA"));
    ASSERT_FALSE(hasUser(*users, "SVC_TEST"));

    // addUser takes the user record and the password as separate arguments.
    ASSERT_TRUE(manager().addUser({.userName = "SVC_TEST", .firstName = "Teste"}, "s3cr"));
    users = manager().listUsers();
    ASSERT_TRUE(users) << users.error().message;
    EXPECT_TRUE(hasUser(*users, "SVC_TEST"));
    // The new user logs in at once.
    auto p = params;
    p.user = "SVC_TEST";
    p.password = "s3cr";
    // Attaching as the new user right away shows that the account works without any further step.
    auto c = Connection::attach(client, p);
    EXPECT_TRUE(c) << c.error().message;

    // Adding the same user a second time must fail with a non-empty message.
    auto again = manager().addUser({.userName = "SVC_TEST"}, "s3cr");
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().message.empty());
}

TEST_F(Services, WrongAdministratorPasswordIsAnErrorWithoutTheSecret) {
    ServiceManager m(client, {engine->host(), "SYSDBA", "not-the-password"});
    auto users = m.listUsers();
    ASSERT_FALSE(users);
    EXPECT_NE(users.error().message.find("password"), std::string::npos) << users.error().message;
    // The password that was sent must not appear in the error text.
    EXPECT_EQ(users.error().message.find("not-the-password"), std::string::npos);
}

TEST_F(Services, BackupRestoreValidateSweep) {
    {
        auto db = open();
        ASSERT_TRUE(db.execute("CREATE TABLE T (S VARCHAR(10))"));
        ASSERT_TRUE(db.execute("INSERT INTO T VALUES ('ação')"));
    }
    std::string fbk = path + ".fbk";
    std::vector<std::string> lines;
    // The callback receives each output line of the backup, and more than ten lines are expected.
    auto b = manager().backup(path, fbk, true, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_TRUE(fileExists(fbk));
    EXPECT_GT(lines.size(), 10u);

    std::string restored = path + ".restored.fdb";
    lines.clear();
    auto r = manager().restore(fbk, restored, {}, true, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_GT(lines.size(), 10u);
    auto p = params;
    // The restored file is reached through onServer, so the connection uses the server's view of
    // the path.
    p.database = engine->onServer(restored);
    auto db = open(p);
    auto rows = db.query("SELECT S FROM T");
    ASSERT_TRUE(rows) << rows.error().message;
    // The non-ASCII value survives the backup and restore unchanged.
    EXPECT_EQ(rows->rows[0][0].bytes, "ação");
    // Closed before validate and sweep, so the restored file has no attachment from this test
    // while they run.
    ASSERT_TRUE(db.close());

    EXPECT_TRUE(manager().validate(restored));
    EXPECT_TRUE(manager().sweep(restored));
}

TEST_F(Services, FailedActionsSurfaceTheirErrors) {
    // A backup of a file that does not exist fails, and the error names that file.
    auto b = manager().backup(engine->scratch + "missing.fdb", engine->scratch + "missing.fbk", true);
    ASSERT_FALSE(b);
    EXPECT_NE(b.error().message.find("missing.fdb"), std::string::npos) << b.error().message;

    auto r = manager().restore(engine->scratch + "missing.fbk", engine->scratch + "x.fdb", {}, true);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());

    auto v = manager().validate(engine->scratch + "missing.fdb");
    EXPECT_FALSE(v);
}

}  // namespace
}  // namespace tavo::fb
