// Faults injected into whole update runs of the engine: packages cut short or
// damaged on the server, an extraction that runs out of room (a size limit, and
// a real full file system when the tests run as root), and the old copies that
// a killed run leaves. Every module must end as its old copy or its new one,
// byte for byte, with nothing half-done left in the program folder. The vendor
// site, archives and PE files are real; the update database is the embedded
// engine. (The executable killed with SIGKILL: killed_run_test.cpp, a program
// of its own because the embedded engine serves one process at a time.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "check_fixture.hpp"
#include "fault_fixture.hpp"
#include "fb_test_server.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace test::faults;
using test::CatalogueEntry;
using test::peProgram;
using test::readFileOrEmpty;
using test::versionedEntry;
using test::withLibraries;
using test::writeFile;

// ---------------------------------------------------------------------------
// Engine runs against a vendor site whose packages are faulty.

class EngineFaults : public test::VendorSiteTest {
protected:
    void SetUp() override {
        VendorSiteTest::SetUp();
        if (IsSkipped()) return;
        install->settings.USA_ACELERADOR = false;
        test::useDatabase(*install, test::firebirdEmbedded(), "");
    }
    // Publishes each module's package (bytes chosen by `publica`), puts its old
    // copy in the program folder, runs a scheduled check and download, and
    // checks what every fault must leave.
    void runWith(const std::vector<Module>& modules,
                 const std::function<std::string(const Module&, const std::string& pacote)>& publica) {
        std::vector<CatalogueEntry> cat;
        for (const auto& m : modules) {
            site->publish(1, nomePacote(m.name), publica(m, pacoteZip({{m.name, m.nova}})));
            cat.push_back(versionedEntry(m.name, m.name, kNova));
            install->local(m.name, m.velha);
        }
        site->publishCatalogue(1, withLibraries(cat));
        EXPECT_TRUE(install->check());
        expectWhole(install->programas, modules, "after the run");
        EXPECT_EQ(juntos(restos(install->programas)), "");
        const auto& lines = install->log.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Fim da Atualização!") << "a bad package is not a failed run";
        EXPECT_FALSE(install->log.hasFailure());
    }
};

TEST_F(EngineFaults, PackageCutAtAnyByteLeavesTheOldCopyWhole) {
    std::mt19937 rng(20240315);
    struct Corte {
        std::string name;
        std::function<std::size_t(std::size_t size)> at;  // bytes kept of the package
    };
    std::vector<Corte> cortes{{"vazio.exe", [](std::size_t) { return std::size_t{0}; }},
                              {"um_byte.exe", [](std::size_t) { return std::size_t{1}; }},
                              {"sem_ultimo.exe", [](std::size_t size) { return size - 1; }},
                              {"sem_fim.exe", [](std::size_t size) { return size - 22; }}};  // no end record
    for (int i = 0; i < 8; ++i)
        cortes.push_back({"corte" + std::to_string(i) + ".exe", [&rng](std::size_t size) {
                              return std::uniform_int_distribution<std::size_t>(2, size - 2)(rng);
                          }});
    std::vector<Module> modules;
    for (const auto& c : cortes) modules.push_back({c.name, programa(kVelha, 4096, rng), programa(kNova, 48 * 1024, rng)});
    modules.push_back({"inteiro.exe", programa(kVelha, 4096, rng), programa(kNova, 48 * 1024, rng)});

    std::map<std::string, std::size_t> kept;
    runWith(modules, [&](const Module& m, const std::string& pacote) {
        for (const auto& c : cortes)
            if (c.name == m.name) return pacote.substr(0, kept[m.name] = c.at(pacote.size()));
        return pacote;
    });
    // A zip is read from its central directory at the end: no cut package
    // installs anything, and the whole one does.
    for (const auto& m : modules) {
        if (m.name == "inteiro.exe") continue;
        EXPECT_EQ(estado(install->programas, m), "velha") << m.name << " cut at " << kept[m.name];
    }
    EXPECT_EQ(estado(install->programas, modules.back()), "nova");
    EXPECT_EQ(install->engine->resumo().atualizados, 1);
}

TEST_F(EngineFaults, FlippedBytesNeverInstallDamagedData) {
    std::mt19937 rng(77);
    std::vector<Module> modules;
    for (int i = 0; i < 10; ++i)
        modules.push_back({"dano" + std::to_string(i) + ".exe", programa(kVelha, 4096, rng),
                           programa(kNova, 32 * 1024, rng)});
    std::map<std::string, std::vector<std::size_t>> flipped;
    runWith(modules, [&](const Module& m, std::string pacote) {
        // One to three bytes anywhere: headers, data, central directory.
        const int n = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int k = 0; k < n; ++k) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, pacote.size() - 1)(rng);
            pacote[at] = static_cast<char>(pacote[at] ^ static_cast<char>(1 + rng() % 255));
            flipped[m.name].push_back(at);
        }
        return pacote;
    });
    // A byte flipped in the data always fails the CRC; a flip in a header may
    // go unnoticed, but then the data installed is the whole new copy.
    int velhas = 0;
    for (const auto& m : modules) velhas += estado(install->programas, m) == "velha" ? 1 : 0;
    EXPECT_GT(velhas, 0) << "most flips land in the data and must be refused";
}

TEST_F(EngineFaults, RunningOutOfRoomDuringExtractionLeavesNoPartialFile) {
    // [EXTRACAO] LIMITE_TOTAL_MB stands for a disk that fills up: the entry
    // being written when it is reached is dropped, earlier entries stay.
    install->config.extractMaxTotalMiB = 1;
    std::mt19937 rng(5);
    const Module grande{"grande.exe", programa(kVelha, 1024, rng), programa(kNova, 3 << 20, rng)};
    const Module pequeno{"pequeno.exe", programa(kVelha, 1024, rng), programa(kNova, 100 * 1024, rng)};
    // Its package holds the program first, then data that overflows.
    const Module primeiro{"primeiro.exe", programa(kVelha, 1024, rng), programa(kNova, 200 * 1024, rng)};
    const std::string dados = programa(kNova, 2 << 20, rng);
    runWith({grande, pequeno, primeiro}, [&](const Module& m, const std::string& pacote) {
        if (m.name != "primeiro.exe") return pacote;
        test::TempDir pack;
        writeFile(pack / "primeiro.exe", m.nova);
        writeFile(pack / "primeiro.dat", dados);
        test::makeZip(pack / "p.zip", pack.path(), {"primeiro.exe", "primeiro.dat"});
        return readFileOrEmpty(pack / "p.zip");
    });
    EXPECT_EQ(estado(install->programas, grande), "velha");
    EXPECT_EQ(estado(install->programas, pequeno), "nova");
    EXPECT_EQ(estado(install->programas, primeiro), "nova");
    EXPECT_FALSE(fs::exists(install->programas + "primeiro.dat")) << "the entry over the limit is not left half-written";
    EXPECT_NE(install->logText().find("Não foi possível descompactar grande.zip"), std::string::npos);
}

TEST_F(EngineFaults, AnOldCopyLeftBesideACurrentModuleGoesAtTheNextCheck) {
    // What a run killed between an extraction and its tidy-up leaves: the new
    // copy in place and the old one beside it. The check finds the module
    // current, so the loop never sees it; the old copy must still go. A
    // module the check marks keeps its "_old" for the loop, as before.
    std::mt19937 rng(3);
    const Module emDia{"emdia.exe", programa(kVelha, 1024, rng), programa(kNova, 1024, rng)};
    const Module atrasado{"atrasado.exe", programa(kVelha, 1024, rng), programa(kNova, 1024, rng)};
    site->publish(1, nomePacote(atrasado.name), pacoteZip({{atrasado.name, atrasado.nova}}));
    site->publishCatalogue(1, withLibraries({versionedEntry(emDia.name, "emdia", kNova),
                                             versionedEntry(atrasado.name, "atrasado", kNova)}));
    install->local(emDia.name, emDia.nova);
    install->local(emDia.name + "_old", emDia.velha);
    install->local(atrasado.name, atrasado.velha);
    install->local(atrasado.name + "_old", "stale");

    EXPECT_TRUE(install->check());
    EXPECT_EQ(estado(install->programas, emDia), "nova");
    EXPECT_EQ(estado(install->programas, atrasado), "nova");
    EXPECT_EQ(juntos(restos(install->programas)), "");
    EXPECT_NE(install->logText().find("a cópia anterior de \"emdia.exe\" foi removida"), std::string::npos);
}

TEST_F(EngineFaults, AFullDiskDuringExtractionLeavesNoPartialFile) {
    // A real full disk: the program folder on a 3 MiB tmpfs (root only).
    try {
        test::runTool({"mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", install->programas});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no small file system to fill: " << e.what();
    }
    struct Unmount {
        std::string at;
        ~Unmount() {
            try {
                test::runTool({"umount", at});
            } catch (const std::exception&) {
            }
        }
    } unmount{install->programas};
    std::mt19937 rng(9);
    // The second package arrives (1.5 MiB) but its program does not fit beside it.
    const Module cabe{"cabe.exe", programa(kVelha, 1024, rng), programa(kNova, 64 * 1024, rng)};
    const Module cheio{"cheio.exe", programa(kVelha, 1024, rng), programa(kNova, 1536 * 1024, rng)};
    runWith({cabe, cheio}, [](const Module&, const std::string& pacote) { return pacote; });
    EXPECT_EQ(estado(install->programas, cabe), "nova");
    EXPECT_EQ(estado(install->programas, cheio), "velha");
    EXPECT_NE(install->logText().find("Não foi possível descompactar cheio.zip"), std::string::npos);
}

}  // namespace
}  // namespace tavo
