/*
 * Tests the portable batch runner, which runs a small set of batch commands itself. Each test
 * writes a script with CR LF or LF line ends to a temporary folder, runs it through runBatchFile
 * and compares the final errorlevel and the printed text. Printed lines always end in CR LF,
 * whatever the script's own line ends. A file that does not exist yields an error value with a
 * message instead of a result.
 */
#include "platform/batch_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace tavo {
namespace {

// One table row; name is streamed into each failed expectation, so a broken row is named in the
// report.
struct BatchCase {
    const char* name;
    const char* script;  // lines joined by CR LF in the file
    int errorLevel;
    const char* output;
};

// Every call overwrites the same "t.bat", so the cases of a table run one after another in one
// folder. If the run fails, the EXPECT records it and an empty BatchResult is returned, so the
// loop still checks the other rows.
BatchResult runScript(const test::TempDir& dir, std::string_view script) {
    test::writeFile(dir / "t.bat", script);
    auto r = runBatchFile(dir / "t.bat");
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : BatchResult{};
}

// The rows pin the runner's choices: an unknown command sets 9009, a goto to a missing label stops
// with 1, and an endless goto loop is cut off with 0 and no output.
TEST(BatchRunner, RunsTheSubsetTheServiceWrites) {
    const BatchCase cases[] = {
        {"echo_forms", "@echo off\r\n\r\necho Aguarde...  dois  espacos \r\necho.\r\nECHO\r\n", 0,
         "Aguarde...  dois  espacos \r\n\r\nECHO está desativado.\r\n"},
        {"goto_skips", "goto :FIM\r\necho nunca\r\n:FIM\r\necho fim\r\n", 0, "fim\r\n"},
        {"goto_without_colon_any_case", "goto fim\r\necho nunca\r\n:Fim\r\necho fim\r\n", 0, "fim\r\n"},
        {"unknown_command_sets_9009", "format c:\r\nif errorlevel 9009 echo sim\r\n", 9009, "sim\r\n"},
        {"if_not", "if not errorlevel 1 echo zero\r\nif errorlevel 1 echo um\r\n", 0, "zero\r\n"},
        {"exit_stops", "echo a\r\nexit\r\necho b\r\n", 0, "a\r\n"},
        {"exit_b_code", "exit /b 4\r\n", 4, ""},
        {"missing_label_stops", "goto :NADA\r\necho b\r\n", 1, ""},
        {"percent_doubled", "echo 100%% certo\r\n", 0, "100% certo\r\n"},
        {"endless_loop_ends", ":A\r\ngoto :A\r\n", 0, ""},
        {"lf_only_lines", "echo a\necho b\n", 0, "a\r\nb\r\n"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto r = runScript(dir, c.script);
        EXPECT_EQ(r.errorLevel, c.errorLevel) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
}

// The script's bytes are read as Windows-1252 and printed as UTF-8.
TEST(BatchRunner, ReadsWindows1252) {
    test::TempDir dir;
    const auto r = runScript(dir, "echo \xDC\xDC\xDF opera\xE7\xE3o\r\n");
    EXPECT_EQ(r.output, "\u00DC\u00DC\u00DF operação\r\n");
}

// NET USE only accepts a "\\host\share" target with known options; the rows expect errorlevel 1 or
// 2 depending on how the target or option fails.
TEST(BatchRunner, NetUseFailsLikeNetUseForWhatIsNotAShare) {
    const BatchCase cases[] = {
        // a local path written with "/" reads as a switch, as it would on Windows
        {"local_folder", "NET USE /srv/tavo \"pw\" /USER:\"u\" /PERSISTENT:YES\r\nif errorlevel 1 echo ERRO\r\n", 1, "ERRO\r\n"},
        {"relative_folder", "NET USE tavo \"pw\" /USER:\"u\" /PERSISTENT:YES\r\n", 2, ""},
        {"empty_path", "NET USE  \"pw\" /USER:\"u\" /PERSISTENT:YES\r\nif errorlevel 1 echo ERRO\r\n", 2, "ERRO\r\n"},
        {"share_without_name", "NET USE \\\\host \"pw\" /USER:\"u\"\r\n", 2, ""},
        {"bad_option", "NET USE \\\\host\\s \"pw\" /USER:\"u\" /PERSISTENT:TALVEZ\r\n", 1, ""},
        {"not_use", "NET VIEW\r\n", 1, ""},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto r = runScript(dir, c.script);
        EXPECT_EQ(r.errorLevel, c.errorLevel) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
        // The password given on the command line must never show up in the diagnostics text.
        EXPECT_EQ(r.diagnostics.find("pw"), std::string::npos) << c.name;
    }
    // no credentials file stays behind
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".netuse-", 0), std::string::npos) << e.path();
}

// The message quotes the full path that was asked for.
TEST(BatchRunner, MissingFileIsAnError) {
    test::TempDir dir;
    const auto r = runBatchFile(dir / "nada.bat");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "O arquivo \"" + (dir / "nada.bat") + "\" não foi encontrado!");
}

}  // namespace
}  // namespace tavo
