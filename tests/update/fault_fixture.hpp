#pragma once
// What every fault-injection case checks: each module ends as its old copy or
// its new one, byte for byte, and the program folder holds nothing half-done.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "update/archive_tool.hpp"
#include "update/update_engine.hpp"
#include "vendor_site.hpp"

namespace tavo::test::faults {

namespace fs = std::filesystem;

constexpr std::array<std::uint16_t, 4> kVelha{1, 0, 0, 0};
constexpr std::array<std::uint16_t, 4> kNova{2, 0, 0, 0};

// A module's two acceptable states.
struct Module {
    std::string name;
    std::string velha;  // the copy in the program folder before the run
    std::string nova;   // the copy inside the published package
};

// A PE program of this version followed by `extra` bytes from `rng`: random
// bytes do not compress, so the package is as big as the program and a cut or
// a flipped byte lands in its data.
inline std::string programa(std::array<std::uint16_t, 4> v, std::size_t extra, std::mt19937& rng) {
    std::string b = peProgram(v);
    b.reserve(b.size() + extra);
    for (std::size_t i = 0; i < extra; ++i) b += static_cast<char>(rng() & 0xFF);
    return b;
}

// The zip package of these files, made by the zip tool.
inline std::string pacoteZip(const std::vector<std::pair<std::string, std::string>>& files) {
    test::TempDir pack;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        writeFile(pack / name, bytes);
        names.push_back(name);
    }
    test::makeZip(pack / "p.zip", pack.path(), names);
    return readFileOrEmpty(pack / "p.zip");
}

// Names in the program folder that a finished (or repaired) run never leaves.
inline std::vector<std::string> restos(const std::string& pasta, bool oldIsLeftover = true) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(pasta)) {
        const std::string n = e.path().filename().string();
        // After the start-up repair alone, a partial file with its identity
        // stays for the next run to resume; never one half of the pair.
        const bool paraRetomar =
            !oldIsLeftover && ehArquivoParcialDeTransferencia(n) &&
            fs::exists(pasta + (n.ends_with("-id") ? n.substr(0, n.size() - 3) : n + "-id"));
        if ((ehArquivoTemporarioDeTransferencia(n) && !paraRetomar) || ehArquivoTemporarioDeExtracao(n))
            out.push_back(n);
        // After the start-up repair alone an "_old" may stay beside a whole
        // module (the next check removes it); never without its module.
        if (n.ends_with("_old") && (oldIsLeftover || !fs::exists(pasta + n.substr(0, n.size() - 4))))
            out.push_back(n);
    }
    return out;
}

inline std::string juntos(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// "velha", "nova", or what is wrong with the module's file.
inline std::string estado(const std::string& pasta, const Module& m) {
    if (!fs::exists(pasta + m.name)) return "missing";
    const std::string b = readFileOrEmpty(pasta + m.name);
    if (b == m.velha) return "velha";
    if (b == m.nova) return "nova";
    return "damaged (" + std::to_string(b.size()) + " bytes)";
}

inline void expectWhole(const std::string& pasta, const std::vector<Module>& modules, const std::string& when) {
    for (const auto& m : modules) {
        const std::string s = estado(pasta, m);
        EXPECT_TRUE(s == "velha" || s == "nova") << when << ": " << m.name << " is " << s;
    }
}

inline void expectAllNew(const std::string& pasta, const std::vector<Module>& modules, const std::string& when) {
    for (const auto& m : modules) EXPECT_EQ(estado(pasta, m), "nova") << when << ": " << m.name;
}

}  // namespace tavo::test::faults
