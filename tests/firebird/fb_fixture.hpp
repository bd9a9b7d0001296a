/*
 * Test fixture giving each server test its own empty database. SetUp loads the client library and
 * builds a unique file name from the test name and a counter. It creates that database on the test
 * server and closes it. open() then attaches with the default or given parameters and throws if
 * attaching fails, which fails the running test.
 */
#pragma once
// A fresh database on the test server for each test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "fb_test_server.hpp"
#include "firebird/connection.hpp"

namespace tavo::fb::test {

class ServerDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        engine = &tavo::test::firebirdServer();
        auto c = Client::load(engine->clientLibrary);
        ASSERT_TRUE(c) << c.error().message;
        client = *c;
        // Shared by every fixture in the process, so repeated test names still get distinct files.
        static std::atomic<int> counter{0};
        path = engine->scratch + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(counter++) + ".fdb";
        params.database = engine->onServer(path);
        params.user = "SYSDBA";
        params.password = engine->adminPassword;
        auto conn = Connection::create(client, params, {});
        ASSERT_TRUE(conn) << conn.error().message;
        // The creating connection is closed so each test starts from its own attach.
        ASSERT_TRUE(conn->close());
    }

    Connection open(ConnectParams p) {
        auto c = Connection::attach(client, p);
        // Throws rather than asserting, since gtest's ASSERT macros need a void function and this
        // one returns a Connection.
        if (!c) throw std::runtime_error(c.error().message);
        return std::move(*c);
    }
    Connection open() { return open(params); }

    const tavo::test::FirebirdEngine* engine = nullptr;
    std::shared_ptr<Client> client;
    std::string path;
    ConnectParams params;
};

}  // namespace tavo::fb::test
