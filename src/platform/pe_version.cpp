/*
 * Reads the four-part file version of a Windows PE image, from a file or from memory, without
 * loading the image. ByteSource hides where the bytes come from. readImage parses the headers into
 * a section list and the resource directory, rvaToOffset turns addresses into file offsets, and
 * findEntry walks one level of the resource tree at a time. versionText follows the type, name and
 * language levels down to the fixed version block. A malformed or missing part gives "0" for the
 * version and false for the PE test.
 */
#include "platform/pe_version.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "platform/os_basics.hpp"

namespace tavo {
namespace {

// Random access to the bytes of a file or of a buffer. Every read is of an exact
// size inside the known length; anything else is a failure, never a short read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool readAt(std::uint64_t offset, void* out, std::size_t count) const = 0;
};

class MemorySource final : public ByteSource {
public:
    // Only a view is kept, so the bytes must outlive the source; versaoArquivoDeBytes builds and
    // uses it within one call.
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, void* out, std::size_t count) const override {
        // offset is tested first so that the subtraction cannot wrap, then count is tested against
        // what remains.
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        if (count != 0) std::memcpy(out, bytes_.data() + offset, count);  // `out` may be null then
        return true;
    }

private:
    std::string_view bytes_;
};

// Adds no checks of its own: RandomAccessFile already refuses any read past the size taken at
// open.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path) : file_(path) {}
    std::uint64_t size() const override { return file_.size(); }
    bool readAt(std::uint64_t offset, void* out, std::size_t count) const override {
        return file_.readAt(offset, out, count);
    }

private:
    os::RandomAccessFile file_;
};

// Decoding byte by byte makes the result independent of the host's byte order and of alignment.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVsVersionInfoId = 1;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kNameIsStringFlag = 0x80000000u;

// The four fields of a 40-byte section-table entry that address mapping needs; readImage fills
// them from entry offsets 12, 8, 16 and 20.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// readImage returns nothing when resourceRva is 0, so every PeImage it gives has a resource
// directory.
struct PeImage {
    std::vector<Section> sections;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
};

std::optional<std::uint32_t> peHeaderOffset(const ByteSource& src) {
    std::array<unsigned char, 64> dos{};
    if (!src.readAt(0, dos.data(), dos.size())) return std::nullopt;
    if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    // The 32-bit field at 0x3C of the DOS header gives the offset where "PE\0\0" must sit.
    const std::uint32_t lfanew = le32(&dos[0x3C]);
    std::array<unsigned char, 4> sig{};
    if (!src.readAt(lfanew, sig.data(), sig.size())) return std::nullopt;
    if (std::memcmp(sig.data(), "PE\0\0", 4) != 0) return std::nullopt;
    return lfanew;
}

std::optional<PeImage> readImage(const ByteSource& src) {
    const auto pe = peHeaderOffset(src);
    if (!pe) return std::nullopt;
    std::array<unsigned char, 20> coff{};
    // The COFF header follows the 4-byte signature. Its section count is at byte 2 and the
    // optional-header size at byte 16.
    const std::uint64_t coffAt = std::uint64_t{*pe} + 4;
    if (!src.readAt(coffAt, coff.data(), coff.size())) return std::nullopt;
    const std::uint16_t sectionCount = le16(&coff[2]);
    const std::uint16_t optionalSize = le16(&coff[16]);

    std::vector<unsigned char> opt(optionalSize);
    const std::uint64_t optAt = coffAt + coff.size();
    // The 2-byte magic must be present; a size below 2 fails before the magic is read.
    if (optionalSize < 2 || !src.readAt(optAt, opt.data(), opt.size())) return std::nullopt;
    std::size_t countAt = 0;
    switch (le16(opt.data())) {
    // The data-directory count sits at a different offset for each magic value, since the 64-bit
    // form has wider fields before it.
    case kPe32Magic: countAt = 92; break;
    case kPe32PlusMagic: countAt = 108; break;
    default: return std::nullopt;
    }
    if (opt.size() < countAt + 4) return std::nullopt;
    const std::uint32_t dirCount = le32(&opt[countAt]);
    // Directory entries are 8 bytes each (address, size), so the resource entry at index 2 lies 16
    // bytes past the count's 4. For PE32 that is 92 + 4 + 16 = 112.
    const std::size_t dirAt = countAt + 4 + kResourceDirectoryIndex * 8;
    // The image must declare more than two directories, and the optional header must hold all 8
    // bytes of the resource entry.
    if (dirCount <= kResourceDirectoryIndex || opt.size() < dirAt + 8) return std::nullopt;

    PeImage img;
    img.resourceRva = le32(&opt[dirAt]);
    img.resourceSize = le32(&opt[dirAt + 4]);
    if (img.resourceRva == 0) return std::nullopt;

    // The section table starts right after the optional header, at the header's declared size
    // rather than at the bytes parsed here.
    std::vector<unsigned char> table(std::size_t{sectionCount} * 40);
    if (!src.readAt(optAt + optionalSize, table.data(), table.size())) return std::nullopt;
    img.sections.reserve(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const unsigned char* s = &table[i * 40];
        img.sections.push_back({le32(s + 12), le32(s + 8), le32(s + 16), le32(s + 20)});
    }
    return img;
}

// The file offset of `count` bytes at the relative virtual address `rva`, when
// they all lie in the raw data of one section.
std::optional<std::uint64_t> rvaToOffset(const PeImage& img, std::uint64_t rva, std::uint64_t count) {
    // The first section whose raw data holds the whole range wins. Only rawSize bounds the range,
    // so bytes beyond a section's raw data are never mapped.
    for (const auto& s : img.sections) {
        if (rva < s.virtualAddress) continue;
        const std::uint64_t delta = rva - s.virtualAddress;
        if (delta + count > s.rawSize) continue;
        return std::uint64_t{s.rawOffset} + delta;
    }
    return std::nullopt;
}

// One level of the resource tree: the offset (inside the resource section) of
// the entry with the wanted id, or of the first entry when `wanted` is empty or
// absent. `wantSubdirectory` tells which kind of entry the level must give.
std::optional<std::uint32_t> findEntry(const ByteSource& src, const PeImage& img, std::uint32_t dirOffset,
                                       std::optional<std::uint32_t> wanted, bool exact, bool wantSubdirectory) {
    std::array<unsigned char, 16> head{};
    // Both the start and the 16-byte header must lie inside the declared resource size. The sum is
    // formed in 64 bits, so it cannot wrap.
    if (dirOffset > img.resourceSize || dirOffset + std::uint64_t{16} > img.resourceSize) return std::nullopt;
    const auto at = rvaToOffset(img, std::uint64_t{img.resourceRva} + dirOffset, 16);
    if (!at || !src.readAt(*at, head.data(), head.size())) return std::nullopt;
    const std::uint32_t named = le16(&head[12]);
    const std::uint32_t ids = le16(&head[14]);
    // Named and id entries are scanned alike. A named entry never matches an id, because its
    // string flag is set.
    const std::uint32_t total = named + ids;
    if (total == 0) return std::nullopt;
    // At most 131070 entries of 8 bytes give 1048560 bytes, so the product fits in 32 bits.
    const std::uint32_t bytes = total * 8;
    if (dirOffset + std::uint64_t{16} + bytes > img.resourceSize) return std::nullopt;
    const auto entriesAt = rvaToOffset(img, std::uint64_t{img.resourceRva} + dirOffset + 16, bytes);
    std::vector<unsigned char> entries(bytes);
    if (!entriesAt || !src.readAt(*entriesAt, entries.data(), entries.size())) return std::nullopt;

    std::optional<std::uint32_t> chosen;
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t name = le32(&entries[i * 8]);
        const std::uint32_t target = le32(&entries[i * 8 + 4]);
        // An entry of the wrong kind is skipped even when its id matches. Subdirectories are
        // wanted at the type and name levels, a data entry at the language level.
        if (((target & kSubdirectoryFlag) != 0) != wantSubdirectory) continue;
        const bool match = wanted && (name & kNameIsStringFlag) == 0 && name == *wanted;
        // The subdirectory flag is cleared, so the result is a plain offset inside the resource
        // section.
        if (match) return target & ~kSubdirectoryFlag;
        // When `exact` is false, the first entry of the right kind is kept as the fallback in case
        // no id matches; when it is true, only a match counts.
        if (!chosen && !exact) chosen = target & ~kSubdirectoryFlag;
    }
    return chosen;
}

std::string versionText(const ByteSource& src) {
    const auto img = readImage(src);
    if (!img) return "0";
    // type RT_VERSION, then the resource named 1 (or the first), then the first language.
    const auto typeDir = findEntry(src, *img, 0, kRtVersion, true, true);
    if (!typeDir) return "0";
    const auto nameDir = findEntry(src, *img, *typeDir, kVsVersionInfoId, false, true);
    if (!nameDir) return "0";
    const auto dataEntry = findEntry(src, *img, *nameDir, std::nullopt, false, false);
    // The 16-byte data entry must lie inside the resource section before it is read.
    if (!dataEntry || *dataEntry + std::uint64_t{16} > img->resourceSize) return "0";

    std::array<unsigned char, 16> entry{};
    const auto entryAt = rvaToOffset(*img, std::uint64_t{img->resourceRva} + *dataEntry, 16);
    if (!entryAt || !src.readAt(*entryAt, entry.data(), entry.size())) return "0";
    // dataRva is an image address, not an offset within the resource section, so it is mapped on
    // its own.
    const std::uint32_t dataRva = le32(&entry[0]);
    const std::uint32_t dataSize = le32(&entry[4]);

    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO\0", padding
    // to 32 bits, then the fixed information. Only that prefix is read.
    static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
    constexpr std::size_t keyBytes = sizeof(kKey);            // with its terminating zero
    // Example: the key is 16 UTF-16 units with its terminator, which is 32 bytes; 6 + 32 = 38
    // rounds up to 40, so needed is 40 + 52 = 92.
    constexpr std::size_t valueAt = (6 + keyBytes + 3) & ~std::size_t{3};
    constexpr std::size_t needed = valueAt + kFixedInfoSize;
    if (dataSize < needed) return "0";
    const auto dataAt = rvaToOffset(*img, dataRva, needed);
    std::array<unsigned char, needed> block{};
    if (!dataAt || !src.readAt(*dataAt, block.data(), block.size())) return "0";
    const std::uint16_t length = le16(&block[0]);
    const std::uint16_t valueLength = le16(&block[2]);
    // Both the block's own wLength and its value length must cover the part that is read, beyond
    // the entry's dataSize.
    if (length < needed || valueLength < kFixedInfoSize) return "0";
    // The key is compared unit by unit, including its terminating zero.
    for (std::size_t i = 0; i < keyBytes / 2; ++i)
        if (le16(&block[6 + 2 * i]) != kKey[i]) return "0";
    const unsigned char* fixed = &block[valueAt];
    if (le32(fixed) != kFixedInfoSignature) return "0";
    const std::uint32_t ms = le32(fixed + 8);
    const std::uint32_t ls = le32(fixed + 12);
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

}  // namespace

std::string versaoArquivo(const std::string& arquivo) {
    // An empty name gives "0" without opening anything. A missing file also ends in "0", since its
    // size is 0 and the first read fails.
    if (arquivo.empty()) return "0";
    const FileSource src(arquivo);
    return versionText(src);
}

std::string versaoArquivoDeBytes(std::string_view bytes) {
    const MemorySource src(bytes);
    return versionText(src);
}

bool ehArquivoPE(const std::string& arquivo) {
    if (arquivo.empty()) return false;
    const FileSource src(arquivo);
    // Only the MZ and PE signatures are checked; the headers after them are not parsed.
    return peHeaderOffset(src).has_value();
}

}  // namespace tavo
