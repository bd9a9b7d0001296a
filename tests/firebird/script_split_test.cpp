/*
 * Checks splitScript, which cuts a script into commands, and stripLeadingComments, using a table
 * of cases. Each case lists the expected command texts, trimmed and without terminators. Quoted
 * literals, doubled quotes, quoted names and comments hide terminators, and SET TERM changes the
 * terminator in any letter case. SET TERM lines give no command of their own, and empty or
 * comment-only commands are dropped.
 */
#include <gtest/gtest.h>

#include "firebird/script.hpp"

namespace tavo::fb {
namespace {

struct SplitCase {
    const char* name;
    const char* script;
    std::vector<std::string> commands;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Commands) {
    std::vector<std::string> got;
    for (const auto& c : splitScript(GetParam().script)) got.push_back(c.text);
    EXPECT_EQ(got, GetParam().commands);
}

// The lambda names each instance after its case, so a failure reports the case name instead of an
// index.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"blank", "  \r\n ", {}},
        SplitCase{"three", "a; b ;c", {"a", "b", "c"}},
        SplitCase{"last_without_terminator", "a;\nb", {"a", "b"}},
        SplitCase{"terminator_in_literal", "INSERT INTO T VALUES ('x;y'); b", {"INSERT INTO T VALUES ('x;y')", "b"}},
        SplitCase{"doubled_quote_in_literal", "SELECT 'it''s;' FROM R; b", {"SELECT 'it''s;' FROM R", "b"}},
        SplitCase{"quoted_name", "SELECT \"a;b\" FROM T; c", {"SELECT \"a;b\" FROM T", "c"}},
        SplitCase{"line_comment", "a -- not the end; really\n; b", {"a -- not the end; really", "b"}},
        SplitCase{"block_comment", "a /* ; */; /* only a comment; */ ; b", {"a /* ; */", "b"}},
        SplitCase{"set_term",
                  "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN x = 1; y = 2; END ^\nSET TERM ; ^\nSELECT 1 FROM R;",
                  {"CREATE PROCEDURE P AS BEGIN x = 1; y = 2; END", "SELECT 1 FROM R"}},
        SplitCase{"set_term_lower_case", "set term !! ;\na; b !! c !!", {"a; b", "c"}},
        SplitCase{"empty_commands_dropped", ";;a;;", {"a"}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST(SplitScript, LineNumbersOfCommands) {
    auto cmds = splitScript("a;\n\n  b;\n/* x\n y */ c;");
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].line, 1);
    EXPECT_EQ(cmds[1].line, 3);
    EXPECT_EQ(cmds[2].line, 4);
}

// Leading blanks and both comment forms are removed. Text that is only a comment gives an empty
// string.
TEST(StripLeadingComments, LeavesTheCommand) {
    EXPECT_EQ(stripLeadingComments("  -- c\n /* d */ COMMIT"), "COMMIT");
    EXPECT_EQ(stripLeadingComments("-- only"), "");
}

}  // namespace
}  // namespace tavo::fb
