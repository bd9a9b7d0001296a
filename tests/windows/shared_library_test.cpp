// Libraries loaded at run time, as the Firebird client is: from a folder with
// an accented name, by symbol; and the failures a person reads in the run log.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.hpp"
#include "firebird/client.hpp"
#include "platform/os_basics.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

TEST(SharedLibraryWindows, LoadsFromAnAccentedFolderAndFindsSymbols) {
    test::TempDir dir;
    const std::string folder = dir / "Contábil 8";
    std::filesystem::create_directories(pathOf(folder));
    const std::string copy = folder + "\\stub.dll";
    std::filesystem::copy_file(TAVO_STUB_LIBRARY, pathOf(copy));
    std::string why;
    const os::SharedLibrary library = os::SharedLibrary::load(copy, why);
    ASSERT_TRUE(library) << why;
    auto answer = reinterpret_cast<int (*)()>(library.symbol("tavo_stub_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.symbol("fb_get_master_interface"), nullptr);
}

TEST(SharedLibraryWindows, FailuresNameTheLibraryAndTheReason) {
    test::TempDir dir;
    std::string why;
    EXPECT_FALSE(os::SharedLibrary::load(dir / "ausente.dll", why));
    EXPECT_FALSE(why.empty());

    auto missing = fb::Client::load(dir / "fbclient.dll");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("fbclient.dll"), std::string::npos) << missing.error().message;

    // A library that is not a Firebird client is refused, not called.
    auto wrong = fb::Client::load(TAVO_STUB_LIBRARY);
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("fb_get_master_interface"), std::string::npos) << wrong.error().message;
}

}  // namespace
}  // namespace tavo
