/*
 * Runs the embedded engine alone: it creates a database by plain path as SYSDBA with an empty
 * password, writes accented text, reattaches and reads it back. It then adds a user through a
 * ServiceManager with an empty host and checks that the user list includes it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fb_test_server.hpp"
#include "firebird/connection.hpp"
#include "firebird/services.hpp"

namespace tavo::fb {
namespace {

// The embedded engine alone: a plain path, no server, no password checked.
TEST(Embedded, CreateAttachAndManageUsers) {
    const auto& engine = tavo::test::firebirdEmbedded();
    auto client = Client::load(engine.clientLibrary);
    ASSERT_TRUE(client) << client.error().message;
    ConnectParams p{.database = engine.scratch + "embedded.fdb", .user = "SYSDBA", .password = ""};
    {
        auto created = Connection::create(*client, p, {});
        ASSERT_TRUE(created) << created.error().message;
        ASSERT_TRUE(created->execute("CREATE TABLE T (S VARCHAR(10))"));
        ASSERT_TRUE(created->execute("INSERT INTO T VALUES (?)", {Value::ofText("ação")}));
    }
    auto db = Connection::attach(*client, p);
    ASSERT_TRUE(db) << db.error().message;
    auto r = db->query("SELECT S FROM T");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->rows[0][0].bytes, "ação");

    // An empty host gives the local manager name "service_mgr".
    ServiceManager local(*client, {"", "SYSDBA", ""});
    EXPECT_EQ(local.managerName(), "service_mgr");
    ASSERT_TRUE(local.addUser({.userName = "EMB_USER"}, "pw"));
    auto users = local.listUsers();
    ASSERT_TRUE(users) << users.error().message;
    EXPECT_TRUE(std::any_of(users->begin(), users->end(), [](const ServerUser& u) { return u.userName == "EMB_USER"; }));
}

}  // namespace
}  // namespace tavo::fb
