// The archive tool on archives made by Debian's own tools (zip, 7zz, bsdtar),
// on libarchive's RAR samples, and on zips written byte by byte here where no
// tool will write the case (hostile names, names without the UTF-8 flag).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/service_config.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "update/archive_tool.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every failed extraction's message starts with this; rfind(kFailure, 0) == 0 is a starts-with
// check.
const std::string kFailure = std::string(kExtractFailurePrefix) + "\rErro: ";

void run(const std::vector<std::string>& argv) {
    // Up to 120 s per tool run; a failure to launch and a non-zero exit code both stop the test,
    // with the tool's stdout and stderr shown.
    auto r = runCaptured(argv, 120s);
    ASSERT_TRUE(r.has_value()) << argv[0] << ": " << r.error().message;
    ASSERT_EQ(r->exitCode, 0) << argv[0] << " failed: " << r->out << r->err;
}

// Runs `command` in `folder` through sh, paths passed as arguments, never pasted.
void runIn(const std::string& folder, const std::string& command, const std::vector<std::string>& args) {
    // sh takes the first argument after the script as $0, so the folder is $0 and the rest become
    // $1, $2 and so on; the quotes keep paths with spaces whole.
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && " + command, folder};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
}

// Falls back to the bare name "7zz", which the shell then looks up through PATH.
std::string sevenZip() {
    for (const char* name : {"/usr/bin/7zz", "/usr/bin/7z"})
        if (fs::exists(name)) return name;
    return "7zz";
}

struct Outcome {
    bool ok = false;
    std::string error;
};

// Turns a thrown std::runtime_error into ok false with its message, so every test checks one shape
// of result.
Outcome extract(const std::string& dest, const std::string& archivePath, const ExtractOptions& options = {}) {
    try {
        return {.ok = descompactaArquivo(dest, archivePath, options), .error = {}};
    } catch (const std::runtime_error& e) {
        return {.ok = false, .error = e.what()};
    }
}

// Every file and folder below `root`, relative, folders with a final "/".
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory() && !e.is_symlink()) rel += "/";
        out.insert(rel);
    }
    return out;
}

// Each mt19937 output is cut to its low byte; the same seed always gives the same bytes.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// ---- a zip written byte by byte: stored entries only ----------------------

std::uint32_t crc32(std::string_view data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct ZipEntry {
    std::string name;  // the bytes of the name, as stored
    std::string data;
    bool utf8Flag = false;
    // 0100644 is a regular file with rw-r--r--; the symbolic-link case uses 0120777.
    std::uint32_t unixMode = 0100644;  // file type and permissions, as Info-ZIP stores them
};

// For each entry this appends a local header, the name and the raw data (method 0, so the
// compressed and plain sizes are equal), and builds the matching central record with that header's
// offset. Then come the central directory and the end record. There are no extra fields, comments
// or Zip64 records, so sizes and offsets must fit in 32 bits.
std::string storedZip(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    auto put16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    // DOS time is hour << 11 | minute << 5 | seconds / 2: 10 << 11 = 20480 and 30 << 5 = 960,
    // giving 21440. The date is (2022 - 1980) << 9 | 6 << 5 | 15 = 21504 + 192 + 15 = 21711.
    const unsigned dosTime = (10u << 11) | (30u << 5);               // 10:30:00
    const unsigned dosDate = ((2022u - 1980u) << 9) | (6u << 5) | 15u;  // 2022-06-15
    for (const auto& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Bit 11 (0x0800) marks the name as UTF-8; without it the reader has to guess the
        // encoding.
        const unsigned flags = e.utf8Flag ? 0x0800 : 0;
        const auto size = static_cast<std::uint32_t>(e.data.size());
        put32(out, 0x04034b50);
        // Version needed to extract, 1.0, is enough for stored entries.
        put16(out, 10);
        put16(out, flags);
        put16(out, 0);  // stored
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, crc32(e.data));
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<unsigned>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20u);  // made on Unix: the high half of the attributes is the mode
        put16(central, 10);
        put16(central, flags);
        put16(central, 0);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, crc32(e.data));
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<unsigned>(e.name.size()));
        // Extra field length, comment length, disk number and internal attributes, all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // External attributes: a Unix-made entry keeps its file type and mode in the upper 16
        // bits.
        put32(central, e.unixMode << 16);
        put32(central, offset);
        central += e.name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    // End of central directory: disk numbers 0, the entry count twice (this disk and total), then
    // the directory's size and offset, and a zero-length comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// ---- a package with inner folders, an executable and a dated file -----------

const auto kPackageDate = std::chrono::sys_days{std::chrono::year{2021} / 3 / 4} + 5h + 6min + 8s;

// Covers a CRLF text, a script that must stay executable, 3 MiB of random data two folders down,
// and an accented name inside nested folders.
struct Package {
    std::map<std::string, std::string> files{
        {"LEIAME.TXT", "versão 8.1\r\n"},
        {"bin/tavo8.sh", "#!/bin/sh\necho tavo\n"},
        {"bin/lib/dados.bin", randomBytes(3 << 20, 7)},
        {"docs/manual/ação rápida.txt", "acentos no nome\n"},
    };
    // folder must end in "/" because paths are built by concatenation. Every file gets
    // kPackageDate as its modification time, and the script also gets mode 0755.
    void writeTo(const std::string& folder) const {
        for (const auto& [name, bytes] : files) {
            test::writeFile(folder + name, bytes);
            fs::last_write_time(folder + name, std::chrono::file_clock::from_sys(kPackageDate));
        }
        fs::permissions(folder + "bin/tavo8.sh", fs::perms(0755));
    }
    // Checks bytes, modification time within 2 s, mode 0755 for the script, and 0644 for a plain
    // file.
    void expectIn(const std::string& folder) const {
        for (const auto& [name, bytes] : files) {
            EXPECT_TRUE(test::readFileOrEmpty(folder + name) == bytes) << name;
            const auto when = std::chrono::file_clock::to_sys(fs::last_write_time(folder + name));
            EXPECT_LE(std::chrono::abs(when - kPackageDate), 2s) << name;  // zip's DOS dates have 2 s steps
        }
        EXPECT_EQ(fs::status(folder + "bin/tavo8.sh").permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(fs::status(folder + "LEIAME.TXT").permissions() & fs::perms::all, fs::perms(0644));
    }
};

TEST(DescompactaArquivo, UnpacksZipAnd7zWithFoldersDatesAndModesOverwriting) {
    struct Case {
        const char* name;
        std::string script;  // run in the source folder: $1 is the archive, $2 the 7-Zip program
    };
    // Both scripts archive "." from inside src, so entries are relative names; -X leaves out zip's
    // extra attributes, and -bd and -bso0 keep 7-Zip quiet.
    const Case cases[] = {
        {.name = "pacote.zip", .script = "zip -qr -X \"$1\" ."},
        {.name = "pacote.7z", .script = "\"$2\" a -bd -bso0 \"$1\" ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const Package package;
        package.writeTo(dir / "src/");
        runIn(dir / "src", c.script, {dir / c.name, sevenZip()});
        // What a previous version left: replaced without a question, or kept when the package lacks it.
        test::writeFile(dir / "dest/LEIAME.TXT", "versão antiga");
        test::writeFile(dir / "dest/bin/lib/dados.bin", "old");
        test::writeFile(dir / "dest/configuracao.ini", "local");

        std::vector<ExtractProgress> seen;
        ExtractOptions options;
        options.progress = [&](const ExtractProgress& p) { seen.push_back(p); };
        const auto outcome = extract(dir / "dest/", dir / c.name, options);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        package.expectIn(dir / "dest/");
        EXPECT_EQ(test::readFileOrEmpty(dir / "dest/configuracao.ini"), "local");
        // No temporary extraction file is left anywhere under dest.
        for (const auto& name : tree(dir / "dest")) EXPECT_FALSE(ehArquivoTemporarioDeExtracao(name)) << name;

        std::uint64_t total = 0;
        for (const auto& [name, bytes] : package.files) total += bytes.size();
        ASSERT_FALSE(seen.empty());
        // Several MiB reported in under 30 calls, and the last call accounts for every byte
        // written and for the archive's full size on disk.
        EXPECT_LT(seen.size(), 30u);  // now and then, not per block
        EXPECT_EQ(seen.back().bytesDone, total);
        EXPECT_EQ(seen.back().archiveBytes, fs::file_size(dir / c.name));
    }
}

TEST(DescompactaArquivo, UnpacksRarAndRar5FromLibarchivesSamples) {
    struct Case {
        const char* fixture;
        std::map<std::string, std::uintmax_t> sizes;
        std::vector<std::string> folders;
    };
    // Sizes and empty folders expected from the RAR 4 and RAR 5 fixtures read from the source
    // tree.
    const Case cases[] = {
        {.fixture = "rar4_windows.rar",
         .sizes = {{"test.txt", 16}, {"testdir/test.txt", 16}, {"testshortcut.lnk", 441}},
         .folders = {"testemptydir"}},
        {.fixture = "rar5_win32.rar",
         .sizes = {{"test.bin", 1200}, {"test1.bin", 4096}, {"test2.bin", 4096}, {"test6.bin", 4096}},
         .folders = {"testdir"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        test::TempDir dir;
        const auto outcome = extract(dir / "dest/", test::sourceDir() + "/tests/update/fixtures/" + c.fixture);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        for (const auto& [name, size] : c.sizes) {
            ASSERT_TRUE(fs::is_regular_file(dir / "dest/" + name)) << name;
            EXPECT_EQ(fs::file_size(dir / "dest/" + name), size) << name;
        }
        for (const auto& folder : c.folders) EXPECT_TRUE(fs::is_directory(dir / "dest/" + folder)) << folder;
    }
    test::TempDir dir;
    // Both fixtures go into the same folder, the second over the first.
    ASSERT_TRUE(extract(dir.path(), test::sourceDir() + "/tests/update/fixtures/rar4_windows.rar").ok);
    EXPECT_EQ(test::readFileOrEmpty(dir / "testdir/test.txt"), "test text file\r\n");
    // A read-only file from Windows still comes out writable: the next update must replace it.
    ASSERT_TRUE(extract(dir.path(), test::sourceDir() + "/tests/update/fixtures/rar5_win32.rar").ok);
    EXPECT_EQ(fs::status(dir / "test2.bin").permissions() & fs::perms::all, fs::perms(0644));
}

// Info-ZIP on Linux writes UTF-8 names without the flag (the package test above
// covers it); DOS and Windows tools here write code page 850.
TEST(DescompactaArquivo, DecodesZipNamesWithoutTheUtf8FlagAsCodePage850UnlessTheyAreUtf8) {
    test::TempDir dir;
    // "Orçamento Previsão.txt" in code page 850: ç = 0x87, ã = 0xC6.
    const std::string cp850 = "Or\x87" "amento Previs\xC6" "o.txt";
    // Four kinds of name: cp850 bytes without the flag, UTF-8 with the flag, backslash separators
    // that must become nested folders, and UTF-8 bytes without the flag that must still be read as
    // UTF-8.
    test::writeFile(dir / "nomes.zip", storedZip({
                                           {.name = cp850, .data = "cp850"},
                                           {.name = "Relatório Anual.txt", .data = "utf8", .utf8Flag = true},
                                           {.name = "pasta\\sub\\arquivo.txt", .data = "windows"},
                                           {.name = "Sem Marca Avaliação.txt", .data = "utf8 sem marca"},
                                       }));
    const auto outcome = extract(dir / "dest/", dir / "nomes.zip");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(test::readFileOrEmpty(dir / "dest/Orçamento Previsão.txt"), "cp850");
    EXPECT_EQ(test::readFileOrEmpty(dir / "dest/Relatório Anual.txt"), "utf8");
    EXPECT_EQ(test::readFileOrEmpty(dir / "dest/pasta/sub/arquivo.txt"), "windows");
    EXPECT_EQ(test::readFileOrEmpty(dir / "dest/Sem Marca Avaliação.txt"), "utf8 sem marca");
}

TEST(DescompactaArquivo, RefusesEntriesThatWouldLeaveTheDestinationWritingNothingOutside) {
    test::TempDir dir;
    struct Case {
        std::string name;
        std::uint32_t mode = 0100644;
        std::string data = "fora";
    };
    // Parent-folder steps with either separator, an absolute path, drive letters with and without
    // a root, UNC paths in both spellings, and a symbolic link whose target points outside.
    const Case cases[] = {
        {.name = "../evil.txt"},
        {.name = "sub/../../evil.txt"},
        {.name = "..\\evil.txt"},
        {.name = "sub\\..\\..\\evil.txt"},
        {.name = dir / "evil.txt"},  // absolute, and aimed at the folder the test watches
        {.name = "C:\\evil.txt"},
        {.name = "C:evil.txt"},
        {.name = "\\\\server\\share\\evil.txt"},
        {.name = "//server/share/evil.txt"},
        {.name = "link", .mode = 0120777, .data = "../evil.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scratch folder, so the tree check below shows that nothing at all
        // was created, not even empty folders.
        test::TempDir scratch;
        const std::string dest = scratch / "pkg/dest/";
        fs::create_directories(dest);
        test::writeFile(scratch / "pkg/hostil.zip",
                        storedZip({{.name = c.name, .data = c.data, .unixMode = c.mode}}));
        const auto outcome = extract(dest, scratch / "pkg/hostil.zip");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error.rfind(kFailure, 0), 0u) << outcome.error;
        // Exactly the folders and the archive made above, and nothing else.
        EXPECT_EQ(tree(scratch.path()), (std::set<std::string>{"pkg/", "pkg/dest/", "pkg/hostil.zip"}));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    }
}

TEST(DescompactaArquivo, RefusesSymbolicLinksMadeByRealTools) {
    test::TempDir dir;
    test::writeFile(dir / "src/alvo.txt", "x");
    fs::create_symlink("../../segredo", dir / "src/atalho");
    // -y makes zip store the link itself instead of the file it points to; the link's target does
    // not have to exist.
    runIn(dir / "src", "zip -qy \"$1\" alvo.txt atalho", {dir / "links.zip"});
    for (const std::string& archivePath : {dir / "links.zip", test::sourceDir() + "/tests/update/fixtures/rar5_symlink.rar"}) {
        SCOPED_TRACE(archivePath);
        test::TempDir scratch;
        const auto outcome = extract(scratch / "dest/", archivePath);
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.error.find("link simbólico recusado"), std::string::npos) << outcome.error;
        // No symbolic link was created anywhere under the scratch folder.
        for (const auto& name : tree(scratch.path())) EXPECT_FALSE(fs::is_symlink(scratch / name)) << name;
    }
}

// A damaged package leaves the installed file as it was and no temporary file.
TEST(DescompactaArquivo, DamagedArchivesFailKeepingThePreviousFile) {
    test::TempDir dir;
    // A run of 256 KiB of 'Q' at the start of modulo.dat lets good.find locate its data inside the
    // stored (-0) zip.
    const std::string content(256 << 10, 'Q');
    test::writeFile(dir / "src/modulo.dat", content + randomBytes(512 << 10, 3));
    test::writeFile(dir / "src/outro.dat", randomBytes(512 << 10, 4));
    runIn(dir / "src", "zip -q0 \"$1\" modulo.dat outro.dat", {dir / "bom.zip"});
    const std::string good = test::readFileOrEmpty(dir / "bom.zip");

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badCrc = good;
    // Flips one bit 1000 bytes into the stored data, so the entry no longer matches its CRC.
    badCrc[good.find(content) + 1000] ^= 0x01;
    const Case cases[] = {
        {.name = "truncated at 60%", .bytes = good.substr(0, good.size() * 6 / 10)},
        {.name = "stored data with a wrong CRC", .bytes = badCrc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir scratch;
        test::writeFile(scratch / "dest/modulo.dat", "versão instalada");
        test::writeFile(scratch / "pacote.zip", c.bytes);
        const auto outcome = extract(scratch / "dest/", scratch / "pacote.zip");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error.rfind(kFailure, 0), 0u) << outcome.error;
        EXPECT_TRUE(test::readFileOrEmpty(scratch / "dest/modulo.dat") == "versão instalada");
        // Only the installed modulo.dat remains: no outro.dat and no temporary file.
        EXPECT_EQ(tree(scratch / "dest"), (std::set<std::string>{"modulo.dat"}));
    }
}

TEST(DescompactaArquivo, Deflate64FailsLeavingNothing) {
    test::TempDir dir;
    test::writeFile(dir / "src/grande.txt", std::string(200000, 'a'));
    // 7-Zip writes a zip entry with the Deflate64 method; the failure must name that method and
    // leave dest empty.
    runIn(dir / "src", "\"$1\" a -bd -bso0 -tzip -mm=Deflate64 \"$2\" grande.txt", {sevenZip(), dir / "d64.zip"});
    const auto outcome = extract(dir / "dest/", dir / "d64.zip");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("deflation-64"), std::string::npos) << outcome.error;
    EXPECT_TRUE(tree(dir / "dest").empty());
}

TEST(DescompactaArquivo, LimitsStopAnOversizedArchiveLeavingNothing) {
    test::TempDir dir;
    // 100 MiB of zeros squeezed into about 100 KiB.
    run({"/bin/sh", "-c", "head -c 104857600 /dev/zero | zip -q \"$0\" -", dir / "zeros.zip"});
    test::writeFile(dir / "src/a", "a");
    test::writeFile(dir / "src/b", "b");
    test::writeFile(dir / "src/c", "c");
    runIn(dir / "src", "zip -q \"$1\" a b c", {dir / "tres.zip"});

    struct Case {
        const char* name;
        ExtractLimits limits;
        std::string archive;
        const char* mentions;
        std::set<std::string> left;  // what the entries before the failing one wrote
    };
    // 10 << 20 is 10 MiB, against 100 MiB of output; a ratio of 100 is far below what the zeros
    // compress to; and 2 entries against 3 lets a and b out before c is refused. In each case a 0
    // turns that limit off.
    const Case cases[] = {
        {.name = "total", .limits = {.maxTotalBytes = 10 << 20, .maxRatio = 0, .maxEntries = 0},
         .archive = dir / "zeros.zip", .mentions = "LIMITE_TOTAL_MB"},
        {.name = "ratio", .limits = {.maxTotalBytes = 0, .maxRatio = 100, .maxEntries = 0},
         .archive = dir / "zeros.zip", .mentions = "RAZAO_MAXIMA"},
        {.name = "entries", .limits = {.maxTotalBytes = 0, .maxRatio = 0, .maxEntries = 2},
         .archive = dir / "tres.zip", .mentions = "mais de 2 entradas", .left = {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir scratch;
        ExtractOptions options;
        options.limits = c.limits;
        const auto outcome = extract(scratch / "dest/", c.archive, options);
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.error.find(c.mentions), std::string::npos) << outcome.error;
        EXPECT_EQ(tree(scratch / "dest"), c.left);
    }
    // The default ratio lets 100 MiB of zeros through: only the limits asked for apply.
    ExtractOptions options;
    // Only the ratio is turned off, and the other limits keep their defaults; since the 100 MiB
    // entry comes out whole, the default total limit lets it through.
    options.limits.maxRatio = 0;
    ASSERT_TRUE(extract(dir / "ok/", dir / "zeros.zip", options).ok);
    EXPECT_EQ(fs::file_size(dir / "ok/-"), 100u << 20);
}

TEST(DescompactaArquivo, StopsWhenAskedAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    // 4 MiB of random data does not compress, so extraction runs long enough to report progress
    // part-way through the entry.
    test::writeFile(dir / "src/modulo.dat", randomBytes(4 << 20, 9));
    runIn(dir / "src", "zip -q \"$1\" modulo.dat", {dir / "pacote.zip"});
    test::writeFile(dir / "dest/modulo.dat", "anterior");

    bool stop = false;
    std::string tempSeen;
    ExtractOptions options;
    // The first progress call records any name other than modulo.dat and asks to stop, and abort
    // reports that from then on.
    options.progress = [&](const ExtractProgress&) {
        // Half-way through the entry its data sits in a temporary file beside the target.
        for (const auto& name : tree(dir / "dest"))
            if (name != "modulo.dat") tempSeen = name;
        stop = true;
    };
    options.abort = [&] { return stop; };
    const auto outcome = extract(dir / "dest/", dir / "pacote.zip", options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("interrompida"), std::string::npos) << outcome.error;
    EXPECT_TRUE(ehArquivoTemporarioDeExtracao(tempSeen)) << tempSeen;
    EXPECT_EQ(tree(dir / "dest"), (std::set<std::string>{"modulo.dat"}));
    EXPECT_TRUE(test::readFileOrEmpty(dir / "dest/modulo.dat") == "anterior");
}

TEST(DescompactaArquivo, EmptyArchiveSucceedsAndAMissingOneFails) {
    test::TempDir dir;
    // An empty archive is only the 22-byte end record.
    test::writeFile(dir / "vazio.zip", storedZip({}));
    EXPECT_TRUE(extract(dir / "dest/", dir / "vazio.zip").ok);
    const auto missing = extract(dir / "dest/", dir / "nao-existe.zip");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error.rfind(kFailure, 0), 0u) << missing.error;
    // A plain text file with a .zip name fails too.
    test::writeFile(dir / "texto.zip", "isto não é um arquivo compactado");
    EXPECT_FALSE(extract(dir / "dest/", dir / "texto.zip").ok);
}

TEST(EhArquivoTemporarioDeExtracao, KnowsOnlyItsOwnPattern) {
    // Accepted names start with a dot and end in ".tavo-extract-" plus six letters or digits, and
    // may come after a "/" or "\" folder; the part between may be empty. Each rejected name breaks
    // one part: no leading dot, five or seven characters, a dot among the six, or a "/" that makes
    // the last part "abcdef".
    for (const char* yes : {".modulo.exe.tavo-extract-a1B2c3", "/pasta/.x.tavo-extract-000000", "c:\\p\\..tavo-extract-zzzzzz"})
        EXPECT_TRUE(ehArquivoTemporarioDeExtracao(yes)) << yes;
    for (const char* no : {"modulo.exe", ".modulo.exe", "modulo.exe.tavo-extract-a1B2c3", ".m.tavo-extract-a1B2c",
                           ".m.tavo-extract-a1B2c3d", ".m.tavo-extract-a1B2.3", ".tavo-extract-/abcdef"})
        EXPECT_FALSE(ehArquivoTemporarioDeExtracao(no)) << no;
}

TEST(CopiaArq, CopiesWholeOrReportsTheMissingSource) {
    test::TempDir dir;
    try {
        // A missing source throws with exactly kArquivoNaoEncontrado, and no destination file is
        // created.
        CopiaArq(dir / "nao-existe.dll", dir / "copia.dll");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), kArquivoNaoEncontrado);
    }
    EXPECT_FALSE(fs::exists(dir / "copia.dll"));

    // An empty file and a size that is no whole number of blocks, each copied over an existing
    // older file, leaving nothing else in prog.
    for (const std::size_t size : {std::size_t{0}, std::size_t{(3 << 20) + 17}}) {
        SCOPED_TRACE(size);
        const std::string bytes = randomBytes(size, 11);
        test::writeFile(dir / "src/7z.dll", bytes);
        test::writeFile(dir / "prog/7z.dll", "versão antiga");
        EXPECT_TRUE(CopiaArq(dir / "src/7z.dll", dir / "prog/7z.dll"));
        EXPECT_TRUE(test::readFileOrEmpty(dir / "prog/7z.dll") == bytes);
        EXPECT_EQ(tree(dir / "prog"), (std::set<std::string>{"7z.dll"}));
    }
}

TEST(ExtractLimitsFrom, ReadsTheExtractionSectionWithTheLibraryDefaults) {
    // An empty ServiceConfig gives the library's own defaults.
    const auto defaults = extractLimitsFrom(ServiceConfig{});
    EXPECT_EQ(defaults.maxTotalBytes, ExtractLimits{}.maxTotalBytes);
    EXPECT_EQ(defaults.maxRatio, ExtractLimits{}.maxRatio);

    test::TempDir dir;
    test::writeFile(dir / "DOWNLOAD_TAVO8_SV.ini", "[EXTRACAO]\nLIMITE_TOTAL_MB=10\nRAZAO_MAXIMA=0\n");
    const std::map<std::string, std::string> env;
    // With an empty environment, only the file's values reach the config. LIMITE_TOTAL_MB=10
    // becomes 10 << 20 = 10485760 bytes, and RAZAO_MAXIMA=0 stays 0.
    const auto limits = extractLimitsFrom(ServiceConfig::load(dir.path(), test::environmentFrom(env)));
    EXPECT_EQ(limits.maxTotalBytes, 10u << 20);
    EXPECT_EQ(limits.maxRatio, 0u);
}

}  // namespace
}  // namespace tavo
