/*
 * Tests the PE version reader on images that buildPe makes in memory. Each parameter case writes
 * one image to a temporary folder and expects versaoArquivo to give four dotted fields, or "0"
 * when the image has no version resource. The plain tests feed it non-PE inputs, every strict
 * prefix of a valid image, and 20000 randomly damaged copies. In every one of these the answer
 * must be "0" or a four-field text.
 */
#include "platform/pe_version.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pe_builder.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

using test::buildPe;
using test::PeSpec;

// One built image and the text versaoArquivo must return for it; name becomes the generated test
// name's suffix through the lambda at the end of the instantiation.
struct VersionCase {
    const char* name;
    PeSpec spec;
    const char* expected;
};

class VersionOfBuiltPe : public ::testing::TestWithParam<VersionCase> {};

// Run for each case, including the one without a version resource, so ehArquivoPE must accept a PE
// image whether or not it carries version data.
TEST_P(VersionOfBuiltPe, ReadsTheFileVersionNotTheProductVersion) {
    test::TempDir dir;
    const std::string path = dir / "programa.exe";
    test::writeFile(path, buildPe(GetParam().spec));
    EXPECT_EQ(versaoArquivo(path), GetParam().expected);
    EXPECT_TRUE(ehArquivoPE(path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOfBuiltPe,
    ::testing::Values(
        VersionCase{"nine_twenty", {.fileVersion = {9, 20, 0, 0}}, "9.20.0.0"},
        VersionCase{"typical", {.fileVersion = {8, 1, 0, 123}, .productVersion = {8, 0, 0, 0}}, "8.1.0.123"},
        VersionCase{"above_32767", {.fileVersion = {40000, 65535, 32768, 1}}, "40000.65535.32768.1"},
        VersionCase{"pe32_plus", {.fileVersion = {3, 2, 1, 0}, .pe32Plus = true}, "3.2.1.0"},
        VersionCase{"after_code_section", {.fileVersion = {1, 2, 3, 4}, .codeSize = 70000}, "1.2.3.4"},
        VersionCase{"no_version_resource", {.fileVersion = {1, 2, 3, 4}, .withVersion = false}, "0"}),
    [](const auto& param) { return std::string(param.param.name); });

// None of these throws; each returns "0": a text that starts with "MZ", an empty file, a missing
// path, an empty path, a folder and the running test binary.
TEST(VersaoArquivo, GivesZeroForWhatIsNotAReadablePe) {
    test::TempDir dir;
    test::writeFile(dir / "texto.txt", "MZ is how a text can start, but this is no program\r\n");
    test::writeFile(dir / "vazio.exe", "");
    EXPECT_EQ(versaoArquivo(dir / "texto.txt"), "0");
    EXPECT_EQ(versaoArquivo(dir / "vazio.exe"), "0");
    EXPECT_EQ(versaoArquivo(dir / "nao_existe.exe"), "0");
    EXPECT_EQ(versaoArquivo(""), "0");
    EXPECT_EQ(versaoArquivo(dir.path()), "0");          // a folder
    EXPECT_EQ(versaoArquivo("/proc/self/exe"), "0");     // an ELF program
    EXPECT_FALSE(ehArquivoPE("/proc/self/exe"));
}

// Every cut of a valid file must be refused, never read past its end.
TEST(VersaoArquivo, EveryTruncationGivesZero) {
    // The whole image must parse first, so the "0" answers in the loop come from the cuts and not
    // from a bad fixture.
    const std::string pe = buildPe({.fileVersion = {9, 20, 0, 0}});
    ASSERT_EQ(versaoArquivoDeBytes(pe), "9.20.0.0");
    // len runs over every strict prefix, from 0 bytes up to size - 1; the first failing cut stops
    // the test and reports its length.
    for (std::size_t len = 0; len < pe.size(); ++len)
        ASSERT_EQ(versaoArquivoDeBytes(std::string_view(pe).substr(0, len)), "0") << "cut at " << len;

    test::TempDir dir;
    // The same rule through the file path, with the last 10 bytes dropped.
    test::writeFile(dir / "cortado.exe", pe.substr(0, pe.size() - 10));
    EXPECT_EQ(versaoArquivo(dir / "cortado.exe"), "0");
}

// Random damage anywhere in the headers and the resource tree: the reader gives
// either a version text or "0", and never reads outside the buffer (run this
// under the sanitizer build to see the latter).
TEST(VersaoArquivo, SurvivesDamagedHeadersAndResources) {
    const std::string pe = buildPe({.fileVersion = {2, 4, 6, 8}});
    // A fixed seed of 12345 makes all 20000 rounds the same on every run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = pe;
        // Each round writes 1 to 4 random bytes at random offsets; a written byte may equal the
        // one it replaces.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            const std::size_t at = rng() % bytes.size();
            bytes[at] = static_cast<char>(rng() & 0xFF);
        }
        const std::string v = versaoArquivoDeBytes(bytes);
        ASSERT_FALSE(v.empty());
        ASSERT_TRUE(v == "0" || std::count(v.begin(), v.end(), '.') == 3) << v;
    }
}

}  // namespace
}  // namespace tavo
