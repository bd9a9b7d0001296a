/*
 * Produces in memory a minimal PE image with a resource section whose only leaf is a fixed version
 * block. The caller picks the two version numbers, PE32 or PE32+, and whether an extra code
 * section comes first. buildPe fills the headers into a zero-filled 0x400-byte buffer with the
 * little-endian writers put16 and put32. It then appends the raw bytes of each section. The
 * resource tree's offsets are computed from the chosen layout, so the version reader has to follow
 * real RVAs and section tables to reach the values.
 */
#pragma once
// Builds small, valid PE files with a version resource, so the version reader
// is tested on real PE layouts whose values the test chooses.
#include <array>
#include <cstdint>
#include <string>

namespace tavo::test {

// A codeSize of zero leaves out the ".text" section, so the resources are the only section.
struct PeSpec {
    std::array<std::uint16_t, 4> fileVersion{1, 0, 0, 0};
    std::array<std::uint16_t, 4> productVersion{7, 7, 7, 7};
    bool pe32Plus = false;
    bool withVersion = true;    // false: a resource section without RT_VERSION
    std::size_t codeSize = 0;   // bytes of a ".text" section placed before the resources
};

// Writes little-endian and first grows the buffer with zeros if the two bytes would not fit; that
// growth lets rsrc and info be built past their first size.
inline void put16(std::string& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, then high half, giving four little-endian bytes.
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

inline std::string buildPe(const PeSpec& spec) {
    std::string b(0x400, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // The 32-bit value at 0x3C gives the offset of the "PE\0\0" signature written at 0x80; the
    // COFF header follows it at 0x84.
    put32(b, 0x3C, 0x80);
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    const std::size_t coff = 0x84;
    const std::uint16_t optSize = spec.pe32Plus ? 240 : 224;
    const bool hasCode = spec.codeSize > 0;
    const std::uint16_t sections = hasCode ? 2 : 1;
    put16(b, coff, spec.pe32Plus ? 0x8664 : 0x14C);
    put16(b, coff + 2, sections);
    put16(b, coff + 16, optSize);
    put16(b, coff + 18, 0x0102);
    const std::size_t opt = coff + 20;
    put16(b, opt, spec.pe32Plus ? 0x20B : 0x10B);
    // The 16 data-directory slots start right after this count field, whose offset differs between
    // the two optional-header sizes.
    const std::size_t countAt = opt + (spec.pe32Plus ? 108 : 92);
    put32(b, countAt, 16);

    // Resource tree: type 16 -> name 1 -> language 0x416 -> data.
    std::string rsrc(0x58, '\0');
    put16(rsrc, 0x0E, 1);
    // Each of the three directories is 0x18 bytes: a 16-byte header whose count at 0x0E is one
    // entry, then that 8-byte entry. Offsets with the top bit set point to the next directory, and
    // the last entry points to the data entry at 0x48. The first entry's ID is 16 with a version
    // block, else 3.
    put32(rsrc, 0x10, spec.withVersion ? 16 : 3);
    put32(rsrc, 0x14, 0x80000018);
    put16(rsrc, 0x18 + 0x0E, 1);
    put32(rsrc, 0x18 + 0x10, 1);
    put32(rsrc, 0x18 + 0x14, 0x80000030);
    put16(rsrc, 0x30 + 0x0E, 1);
    put32(rsrc, 0x30 + 0x10, 0x416);
    put32(rsrc, 0x30 + 0x14, 0x48);
    // The code section is rounded up to whole 0x1000 pages; for example codeSize 0x1234 rounds to
    // 0x2000, giving a resource RVA of 0x3000.
    const std::uint32_t rsrcRva = hasCode ? 0x1000 + static_cast<std::uint32_t>((spec.codeSize + 0xFFF) & ~std::size_t{0xFFF}) : 0x1000;
    // 92 bytes: a 6-byte header, the 15-character UTF-16 key plus its terminator reaching 38,
    // padding to 40, then the 52-byte fixed block.
    std::string info(92, '\0');
    put16(info, 0, 92);
    put16(info, 2, 52);
    const std::u16string key = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) put16(info, 6 + 2 * i, key[i]);
    put32(info, 40, 0xFEEF04BD);
    put32(info, 44, 0x00010000);
    const auto& f = spec.fileVersion;
    const auto& p = spec.productVersion;
    put32(info, 48, (std::uint32_t{f[0]} << 16) | f[1]);
    put32(info, 52, (std::uint32_t{f[2]} << 16) | f[3]);
    put32(info, 56, (std::uint32_t{p[0]} << 16) | p[1]);
    put32(info, 60, (std::uint32_t{p[2]} << 16) | p[3]);
    // The data entry holds an RVA, so the version block, placed right after the 0x58 tree bytes,
    // is addressed as rsrcRva+0x58.
    put32(rsrc, 0x48, rsrcRva + 0x58);
    put32(rsrc, 0x4C, static_cast<std::uint32_t>(info.size()));
    rsrc += info;

    const std::size_t dirs = countAt + 4;
    // Slot 2 of the data directories, 8 bytes per slot, locates the resource section.
    put32(b, dirs + 2 * 8, rsrcRva);
    put32(b, dirs + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));

    std::size_t table = opt + optSize;
    std::size_t raw = 0x400;
    // Each 40-byte section header gets its name padded to 8 bytes and the same size as both its
    // virtual and raw size. Raw data is laid end to end from file offset 0x400, in the order the
    // headers are written.
    auto section = [&](const char* name, std::uint32_t rva, std::size_t size) {
        b.replace(table, 8, std::string(name).append(8 - std::string(name).size(), '\0'));
        put32(b, table + 8, static_cast<std::uint32_t>(size));
        put32(b, table + 12, rva);
        put32(b, table + 16, static_cast<std::uint32_t>(size));
        put32(b, table + 20, static_cast<std::uint32_t>(raw));
        table += 40;
        raw += size;
    };
    if (hasCode) section(".text", 0x1000, spec.codeSize);
    section(".rsrc", rsrcRva, rsrc.size());
    // The code bytes must be appended before the resources, matching the raw offsets the headers
    // received.
    if (hasCode) b.append(spec.codeSize, '\x90');
    b += rsrc;
    return b;
}

}  // namespace tavo::test
