// The digests the catalogue's SHA256 column is checked against: the engine's
// known answers, and a file digested by a second thread while it is written.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_support.hpp"
#include "transfer/sha256.hpp"

namespace tavo {
namespace {

std::string digestOf(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.hexDigest();
}

TEST(Sha256, KnownAnswers) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    for (const auto& c : std::vector<Case>{
             {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
         })
        EXPECT_EQ(digestOf(c.bytes), c.hex) << c.bytes.size();
}

// Appends `bytes` to the file in uneven pieces, telling the digest after each
// flush what it may read, as a transfer does.
void writeInPieces(std::FILE* f, GrowingFileSha256& sha, std::string_view bytes, std::int64_t offset) {
    std::size_t piece = 70001;
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
        ASSERT_EQ(std::fflush(f), 0);
        offset += static_cast<std::int64_t>(n);
        sha.written(offset);
        bytes.remove_prefix(n);
        piece = piece * 3 % 1500007 + 1;
    }
}

TEST(GrowingFileSha256, DigestsTheFileAsItGrowsAndAfterARestart) {
    test::TempDir dir;
    const std::string path = dir / "f.part";
    GrowingFileSha256 sha(path);
    const std::string first = test::pattern(5u << 20 | 12345, 1), second = test::pattern(3u << 20 | 77, 2);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    writeInPieces(f, sha, first, 0);
    // Another version arrives whole: the file is cut short while the digest
    // may still be reading the first one.
    sha.restart();
    ASSERT_NE(f = std::freopen(path.c_str(), "wb", f), nullptr);
    writeInPieces(f, sha, second.substr(0, 1u << 20), 0);
    ASSERT_EQ(std::fclose(f), 0);
    // Resumed: what is already there is announced at once, the rest follows.
    ASSERT_NE(f = std::fopen(path.c_str(), "ab"), nullptr);
    sha.restart();
    sha.written(1 << 20);
    writeInPieces(f, sha, second.substr(1u << 20), 1 << 20);
    ASSERT_EQ(std::fclose(f), 0);
    const auto d = sha.digest(static_cast<std::int64_t>(second.size()));
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(*d, digestOf(second));
    EXPECT_EQ(*sha256OfFile(path), digestOf(second));

    // The object starts over after a digest.
    test::writeFile(path, "abc");
    EXPECT_EQ(*sha.digest(3), digestOf("abc"));
    EXPECT_EQ(*sha.digest(0), digestOf(""));
}

TEST(GrowingFileSha256, BytesTheFileDoesNotHoldAreAnError) {
    test::TempDir dir;
    const std::string path = dir / "short.part";
    test::writeFile(path, test::pattern(1000, 3));
    GrowingFileSha256 sha(path);
    const auto d = sha.digest(2000);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().message.find(path), std::string::npos) << d.error().message;

    GrowingFileSha256 missing(dir / "none.part");
    EXPECT_FALSE(missing.digest(1));
    EXPECT_EQ(*sha.digest(1000), digestOf(test::pattern(1000, 3))) << "a failure is not remembered";
}

}  // namespace
}  // namespace tavo
