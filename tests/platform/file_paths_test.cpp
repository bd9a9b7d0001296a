/*
 * Checks two path helpers. incluiBarraFinal trims blanks and adds one trailing separator.
 * caminhoCurto returns an existing path in its short form or an empty string; on Windows this is
 * the system's 8.3 name, while elsewhere an existing path or a share comes back unchanged.
 */
#include "platform/file_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace tavo {
namespace {

// The separator added is "/" if the trimmed text contains one anywhere, else "\\", and it is not
// doubled if already present. Empty or blank input gives a lone "\\".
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
#ifdef _WIN32
    // The system's 8.3 form: no blank, no long name, the same folder.
    test::TempDir spaced;
    const std::string longName = spaced / "pasta com nome longo";
    std::filesystem::create_directories(longName);
    const std::string shortName = caminhoCurto(longName);
    EXPECT_EQ(shortName.find(' '), std::string::npos) << shortName;
    EXPECT_TRUE(std::filesystem::equivalent(shortName, longName)) << shortName;
#else
    // An existing local path comes back unchanged off Windows.
    EXPECT_EQ(caminhoCurto(dir.path()), dir.path());
    // A share stands for itself here; Windows asks the share.
    EXPECT_EQ(caminhoCurto("\\\\servidor\\tavo\\programas"), "\\\\servidor\\tavo\\programas");
    EXPECT_EQ(caminhoCurto("//servidor/tavo"), "//servidor/tavo");
    // A 301-character path gives an empty result rather than the path.
    EXPECT_EQ(caminhoCurto("/" + std::string(300, 'a')), "");
#endif
    EXPECT_EQ(caminhoCurto(dir / "missing"), "");
    EXPECT_EQ(caminhoCurto(""), "");
    // Three leading slashes, or a backslash followed by a slash, do not count as a network path.
    EXPECT_FALSE(ehCaminhoDeRede("///x"));
    EXPECT_FALSE(ehCaminhoDeRede("\\/x"));
}

}  // namespace
}  // namespace tavo
