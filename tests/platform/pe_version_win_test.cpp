// The portable version reader against Windows' own (GetFileVersionInfoW), on
// built fixtures and on the system's real programs and libraries.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "pe_builder.hpp"
#include "platform/pe_version.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

using test::PeSpec;

TEST(PeVersionWindows, PortableReaderAgreesWithTheSystemOnEveryFixture) {
    const std::vector<PeSpec> specs = {
        {.fileVersion = {9, 20, 0, 0}},
        {.fileVersion = {8, 1, 0, 123}, .productVersion = {8, 0, 0, 0}},
        {.fileVersion = {40000, 65535, 32768, 1}},
        {.fileVersion = {3, 2, 1, 0}, .pe32Plus = true},
        {.fileVersion = {1, 2, 3, 4}, .codeSize = 70000},
        {.fileVersion = {1, 2, 3, 4}, .withVersion = false},
    };
    test::TempDir dir;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string path = dir / ("programa" + std::to_string(i) + ".exe");
        test::writeFile(path, test::buildPe(specs[i]));
        EXPECT_EQ(versaoArquivo(path), versaoArquivoDoSistema(path)) << path;
    }
}

TEST(PeVersionWindows, PortableReaderAgreesWithTheSystemOnItsOwnFiles) {
    wchar_t systemFolder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(systemFolder, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::wstring folder(systemFolder, n);
    int versioned = 0;
    for (const wchar_t* name : {L"\\kernel32.dll", L"\\cmd.exe", L"\\user32.dll", L"\\notepad.exe", L"\\wininet.dll"}) {
        const std::wstring wide = folder + name;
        std::string path;
        for (wchar_t c : wide) path += static_cast<char>(c);  // the system folder's name is ASCII
        if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        const std::string system = versaoArquivoDoSistema(path);
        if (system != "0") ++versioned;
        EXPECT_EQ(versaoArquivo(path), system) << path;
    }
    // Some of Wine's stand-in programs carry no version; the libraries do.
    EXPECT_GE(versioned, 1);
}

}  // namespace
}  // namespace tavo
