/*
 * Checks parseCommandLine against tables of argument lists. Each accepted form must give the
 * expected command, silent flag, service folder and design/ignorapk arguments. Each rejected form
 * must fail with a message that contains a given reason. Spellings with '/', '-' or '--' and mixed
 * letter case appear side by side, so the tables also record which spellings name the same option.
 */
#include <gtest/gtest.h>

#include "app/command_line.hpp"

namespace tavo {
namespace {

TEST(CommandLine, AcceptedForms) {
    // Fields default to false or empty, so each row names only what differs from a plain service
    // start.
    struct Case {
        std::vector<std::string> argv;
        Command command;
        bool silent = false;
        std::string serviceDir;
        bool design = false;
        bool ignorapk = false;
    };
    // The rows show that only positional words after the first set design or ignorapk; a lone
    // "design" changes nothing. --at is accepted together with --status.
    const Case cases[] = {
        {.argv = {}, .command = Command::Service},
        {.argv = {"/INSTALL"}, .command = Command::Install},
        {.argv = {"-install", "/Silent"}, .command = Command::Install, .silent = true},
        {.argv = {"-SILENT", "/uninstall"}, .command = Command::Uninstall, .silent = true},
        {.argv = {"--service-dir", "/opt/x", "--tick"}, .command = Command::Tick, .serviceDir = "/opt/x"},
        {.argv = {"--service-dir=/srv/y", "--run-now"}, .command = Command::RunNow, .serviceDir = "/srv/y"},
        {.argv = {"x", "design"}, .command = Command::Service, .design = true},
        {.argv = {"x", "design", "ignorapk"}, .command = Command::Service, .design = true, .ignorapk = true},
        {.argv = {"design"}, .command = Command::Service},  // first positional: no meaning
        {.argv = {"--help"}, .command = Command::Help},
        {.argv = {"--version"}, .command = Command::Version},
        {.argv = {"--service-dir", "/opt/x", "--status"}, .command = Command::Status, .serviceDir = "/opt/x"},
        {.argv = {"--status", "--at", "2025-01-20 08:00"}, .command = Command::Status},
    };
    for (const auto& c : cases) {
        auto cl = parseCommandLine(c.argv);
        // A row that fails to parse stops the test and prints the parser's own message.
        ASSERT_TRUE(cl) << cl.error().message;
        EXPECT_EQ(cl->command, c.command);
        EXPECT_EQ(cl->silent, c.silent);
        EXPECT_EQ(cl->serviceDir, c.serviceDir);
        EXPECT_EQ(cl->args.design(), c.design);
        EXPECT_EQ(cl->args.ignorapk(), c.ignorapk);
    }
}

TEST(CommandLine, TickAt) {
    // The day and hour are read from the --at text, which uses the "YYYY-MM-DD HH:MM" form.
    auto cl = parseCommandLine({"--tick", "--at", "2025-01-20 08:00"});
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->at->day, 20);
    EXPECT_EQ(cl->at->hour, 8);
}

TEST(CommandLine, RejectedFormsSayWhy) {
    struct Case {
        std::vector<std::string> argv;
        const char* reason;
    };
    // Reasons are matched as substrings with find, so each row pins only the telling part of the
    // message. An impossible date and a time without a date get the same reason.
    const Case cases[] = {
        {.argv = {"--bogus"}, .reason = "unknown option '--bogus' (see --help)"},
        {.argv = {"--tick", "--at", "2025-02-30 08:00"}, .reason = "--at takes a local time"},
        {.argv = {"--tick", "--at", "08:00"}, .reason = "--at takes a local time"},
        {.argv = {"--tick", "--at"}, .reason = "--at needs"},
        {.argv = {"--run-now", "--at", "2025-01-20 08:00"}, .reason = "--at goes with --tick, --status or the service"},
        {.argv = {"--service-dir"}, .reason = "--service-dir needs a folder"},
        {.argv = {"/INSTALL", "/UNINSTALL"}, .reason = "cannot be combined"},
        {.argv = {"--tick", "--run-now"}, .reason = "cannot be combined"},
        {.argv = {"--status", "--check"}, .reason = "cannot be combined"},
        {.argv = {"/SILENT"}, .reason = "SILENT goes with INSTALL or UNINSTALL"},
    };
    for (const auto& c : cases) {
        auto cl = parseCommandLine(c.argv);
        // A row that parses when it should not prints the reason it was expected to fail with.
        ASSERT_FALSE(cl) << c.reason;
        EXPECT_NE(cl.error().message.find(c.reason), std::string::npos) << cl.error().message;
    }
}

}  // namespace
}  // namespace tavo
