#pragma once
// A fresh database on the test server, reached over TCP, and a TFDScripts
// whose settings point at it as the administrator.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "fb_test_server.hpp"
#include "fdscripts/fd_scripts.hpp"
#include "firebird/connection.hpp"

namespace tavo::test {

class FdServerDatabase : public ::testing::Test {
protected:
    // Statements run on the new database before the test.
    void prepare(const std::vector<std::string>& schema, ILogDBHooks* hooks = nullptr) {
        engine = &firebirdServer();
        auto c = fb::Client::load(engine->clientLibrary);
        ASSERT_TRUE(c) << c.error().message;
        client = *c;
        static std::atomic<int> n{0};
        path = engine->scratch + "fd_" + std::to_string(n++) + ".fdb";
        // "127.1" reaches the loopback server over TCP without being taken
        // for the local protocol.
        location = "127.1/" + std::to_string(engine->port) + ":" + path;
        auto conn = fb::Connection::create(client, admin(), {});
        ASSERT_TRUE(conn) << conn.error().message;
        for (const auto& sql : schema) ASSERT_TRUE(conn->execute(sql)) << sql;
        ASSERT_TRUE(conn->close());
        fd = std::make_unique<TFDScripts>(engine->scratch, engine->adminPassword, hooks);
        fd->_paramsConfig.Server_Port_Database = location;
        fd->_paramsConfig.User_Name = "SYSDBA";
        fd->_paramsConfig.Password = engine->adminPassword;
        fd->_paramsConfig.ClientLib = engine->clientLibrary;
        ASSERT_TRUE(fd->setParamsConfig());
    }
    fb::ConnectParams admin() const {
        return {.database = location, .user = "SYSDBA", .password = engine->adminPassword};
    }

    const FirebirdEngine* engine = nullptr;
    std::shared_ptr<fb::Client> client;
    std::string path, location;
    std::unique_ptr<TFDScripts> fd;
};

}  // namespace tavo::test
