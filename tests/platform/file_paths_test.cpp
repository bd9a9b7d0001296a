#include "platform/file_paths.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tavo {
namespace {

TEST(IncluiBarraFinal, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\TAVO8", "C:\\TAVO8\\"},
        {"  C:\\TAVO8\\  ", "C:\\TAVO8\\"},
        {"/srv/tavo", "/srv/tavo/"},
        {"/srv/tavo/", "/srv/tavo/"},
        {"C:\\TAVO8/sub\\nome", "C:\\TAVO8/sub\\nome/"},  // a "/" anywhere wins
        {"", "\\"},
        {" \t ", "\\"},
        {"\\\\servidor\\tavo", "\\\\servidor\\tavo\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(incluiBarraFinal(c.in), c.out) << "[" << c.in << "]";
}

TEST(CaminhoCurto, ExistingPathsAndSharesOnlyElseEmpty) {
    test::TempDir dir;
    EXPECT_EQ(caminhoCurto(dir.path()), dir.path());
    EXPECT_EQ(caminhoCurto(dir / "missing"), "");
    EXPECT_EQ(caminhoCurto(""), "");
    EXPECT_EQ(caminhoCurto("\\\\servidor\\tavo\\programas"), "\\\\servidor\\tavo\\programas");
    EXPECT_EQ(caminhoCurto("//servidor/tavo"), "//servidor/tavo");
    EXPECT_EQ(caminhoCurto("/" + std::string(300, 'a')), "");
    EXPECT_FALSE(ehCaminhoDeRede("///x"));
    EXPECT_FALSE(ehCaminhoDeRede("\\/x"));
}

}  // namespace
}  // namespace tavo
