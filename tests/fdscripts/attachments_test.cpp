// The other programs attached to the database, with real client processes:
// copies of a helper program, each under the name the case needs, holding
// one attachment from this machine's address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/text.hpp"
#include "fd_fixture.hpp"

namespace tavo {
namespace {

class Attachments : public test::FdServerDatabase {
protected:
    void SetUp() override {
        prepare({});
        static int n = 0;
        dir = engine->scratch + "progs" + std::to_string(n++) + "/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        for (FILE* p : helpers) pclose(p);  // the helper ends when its input does
    }

    // Starts a helper whose program file is `name` and waits for its attachment.
    void start(const std::string& name) {
        const std::string program = dir + name;
        std::error_code ec;
        if (!std::filesystem::exists(program)) {
            std::filesystem::create_hard_link(TAVO_ATTACH_HELPER, program, ec);
            if (ec) std::filesystem::copy_file(TAVO_ATTACH_HELPER, program);
        }
        const std::string cmd = "exec '" + program + "' '" + engine->clientLibrary + "' '" + location + "' SYSDBA '" +
                                engine->adminPassword + "'";
        FILE* p = popen(cmd.c_str(), "w");
        ASSERT_NE(p, nullptr);
        helpers.push_back(p);
        const std::size_t wanted = helpers.size();
        auto conn = fb::Connection::attach(client, admin());
        ASSERT_TRUE(conn) << conn.error().message;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
            auto r = conn->query("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PROCESS STARTING WITH ?",
                                 {fb::Value::ofText(dir)});
            ASSERT_TRUE(r) << r.error().message;
            if (static_cast<std::size_t>(r->rows[0][0].integer) >= wanted) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "helper " << name << " did not attach";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string list() {
        auto r = fd->getListaProcessosConectados();
        if (!r) throw std::runtime_error(r.error().message);
        return *r;
    }
    std::string line(const std::string& name) const { return "127.0.0.1/ " + dir + name + "\r"; }
    static std::string other(int i) { return (i < 10 ? "outro0" : "outro") + std::to_string(i) + ".exe"; }

    std::string dir;
    std::vector<FILE*> helpers;
};

TEST_F(Attachments, TheSuitesProgramsFromThisAddressAreLeftOut) {
    // The suite's main program, its script tool and this program's own name
    // (letter case ignored, as part of a longer name) are not listed.
    for (const char* name : {"TAVO8.EXE", "RodaLote.exe", "FDSCRIPTS_SERVER_TESTS.bin"}) start(name);
    EXPECT_EQ(list(), "");
    // Another program is, once however often it is attached.
    start("outro.exe");
    start("outro.exe");
    EXPECT_EQ(list(), line("outro.exe"));
    // "_" in the own name is a letter, not a wildcard.
    start("fdscriptsXserver_tests");
    EXPECT_EQ(list(), line("fdscriptsXserver_tests") + line("outro.exe"));
}

TEST_F(Attachments, AtMostTwentyLinesThenAnEllipsis) {
    for (const char* name : {"TAVO8.EXE", "RODALOTE.EXE", "fdscripts_server_tests"}) start(name);
    std::string first20;
    for (int i = 1; i <= 19; ++i) {
        start(other(i));
        first20 += line(other(i));
    }
    EXPECT_EQ(list(), first20);  // 19 lines: no ellipsis
    start(other(20));
    first20 += line(other(20));
    EXPECT_EQ(list(), first20 + "...");  // exactly 20
    start(other(21));
    start(other(22));
    ASSERT_EQ(helpers.size(), 25u);
    EXPECT_EQ(list(), first20 + "...");  // 22 others: the first 20 by program name
}

}  // namespace
}  // namespace tavo
