// The Windows side of the small OS facilities: files written through Win32
// with UTF-8 names, locale names from the system, file times, the event
// loop's stop from another thread and the CNG digest.
#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "platform/clock.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_times.hpp"
#include "platform/os_basics.hpp"
#include "platform/sha256_engine.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

TEST(OsBasicsWindows, WritesReplacesAndReadsFilesWithAccentedNames) {
    test::TempDir dir;
    const std::string path = dir / "Contábil.ini";
    ASSERT_EQ(os::writeNewFile(path, "primeiro", 0644, /*exclusive=*/true), "");
    // A secret's file is never written over what is already there.
    EXPECT_NE(os::writeNewFile(path, "outro", 0600, /*exclusive=*/true), "");
    ASSERT_TRUE(writeFileAtomic(path, "segundo"));
    std::FILE* f = os::openFile(path, "rb");
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, n), "segundo");
    // This test program has no UTF-8 manifest: the narrow C library calls
    // would read the name in code page 1252 here.
    auto whole = readFile(path);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(*whole, "segundo");
    EXPECT_TRUE(fileExists(path));

    os::RandomAccessFile file(path);
    EXPECT_EQ(file.size(), 7u);
    char middle[3] = {};
    ASSERT_TRUE(file.readAt(2, middle, 3));
    EXPECT_EQ(std::string(middle, 3), "gun");
    EXPECT_FALSE(file.readAt(5, middle, 3));
}

TEST(OsBasicsWindows, LocaleNamesComeFromTheSystemSundayFirst) {
    const auto names = os::localeTimeNames("pt_BR.UTF-8");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->longMonths[0], "janeiro");
    EXPECT_EQ(names->longDays[0], "domingo");
    EXPECT_EQ(names->longDays[1], "segunda-feira");
    EXPECT_FALSE(os::localeTimeNames("xx_NOWHERE"));
}

TEST(OsBasicsWindows, LocalWriteTimeRoundTrips) {
    test::TempDir dir;
    const std::string path = dir / "programa.exe";
    test::writeFile(path, "MZ");
    const DateTime when{2024, 7, 15, 13, 45, 10, 0};
    ASSERT_TRUE(defineHoraLocalDeEscrita(path, when));
    auto read = horaLocalDeEscrita(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->year, 2024);
    EXPECT_EQ(read->hour, 13);
    EXPECT_EQ(read->second, 10);
    EXPECT_FALSE(horaLocalDeEscrita(dir / "ausente.exe"));
}

TEST(OsBasicsWindows, StopRequestedFromAnotherThreadEndsTheLoop) {
    SystemClock clock;
    EventLoop loop(clock);
    int ticks = 0;
    const auto id = loop.addTimer(std::chrono::milliseconds(20), [&] { ++ticks; });
    loop.setTimerEnabled(id, true);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        loop.requestStop();
    });
    bool stopped = false;
    loop.run([&] { stopped = true; });
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_GE(ticks, 2);
}

TEST(OsBasicsWindows, CngDigestMatchesTheKnownVectorsAndStartsOver) {
    Sha256Engine engine;
    engine.update("abc", 3);
    auto hex = [](const Sha256Engine::Digest& d) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string s;
        for (unsigned char c : d) s += {kHex[c >> 4], kHex[c & 15]};
        return s;
    };
    EXPECT_EQ(hex(engine.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    engine.update("ignored", 7);
    engine.restart();
    EXPECT_EQ(hex(engine.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tavo
