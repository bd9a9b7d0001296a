// The download loop end to end: a vendor site on loopback, packages zipped by
// the zip tool, real PE files, the update database on the embedded engine or
// (built with TAVO_LOOP_ON_SERVER) on a Firebird server, and, for the plug-in
// way, a stand-in launcher (the LANCADOR_WINDOWS setting) that plays the
// plug-in's part from its seven arguments with curl and records every program
// it is asked to start.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/text.hpp"
#include "check_fixture.hpp"
#include "fb_test_server.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_times.hpp"
#include "platform/pe_version.hpp"
#include "transfer/sha256.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::CatalogueEntry;
using test::CheckInstall;
using test::peProgram;
using test::versionedEntry;
using test::withLibraries;

// Each case pairs a catalogue name with the package name nomePacote is expected to give, and says
// whether that package counts as compressed. "modulo.exe" swaps its extension for ".zip", while
// "pt_br.aff" keeps its extension and gains ".zip". "Modulo.EXE" shows the package name comes out
// in lower case. "x.exe.dll" becoming "x.exe.zip" shows only the last extension is replaced.
// "leia.txt" keeps its name and is not compressed.
TEST(NomePacote, FollowsTheExtensionRules) {
    struct Case {
        const char* nome;
        const char* pacote;
        bool compactado;
    };
    for (const Case c : {Case{"modulo.exe", "modulo.zip", true}, {"Modulo.EXE", "modulo.zip", true},
                         {"ajuda.chm", "ajuda.zip", true}, {"pt_br.aff", "pt_br.aff.zip", true},
                         {"pt_br.dic", "pt_br.dic.zip", true}, {"biblioteca.dll", "biblioteca.zip", true},
                         {"dados.rar", "dados.rar", true}, {"leia.txt", "leia.txt", false},
                         {"arquivo.7z", "arquivo.7z", true}, {"x.exe.dll", "x.exe.zip", true}}) {
        EXPECT_EQ(nomePacote(c.nome), c.pacote) << c.nome;
        // Compression is judged on the package name, not on the catalogue name, so "dados.rar" and
        // "arquivo.7z" count as compressed just as they are.
        EXPECT_EQ(ehPacoteCompactado(nomePacote(c.nome)), c.compactado) << c.nome;
    }
    // These names are all expected to be skipped: any name starting with "beta", "download.exe" in
    // either letter case, the two archive libraries in either case, and a name with spaces around
    // it (" beta7za.dll ").
    for (const char* n : {"beta_novo.exe", "BetaX.dll", "download.exe", "Download.exe", "7z.dll", "7ZA.DLL",
                          "betadownload.exe", "beta7z.dll", " beta7za.dll "})
        EXPECT_TRUE(ehNomeIgnoradoNoDownload(n)) << n;
    // "download_pluguin.exe" is kept even though it starts with "download". "alfabeta.exe" holds
    // "beta" only inside the name, so only a leading "beta" counts.
    for (const char* n : {"download_pluguin.exe", "modulo.exe", "alfabeta.exe"}) EXPECT_FALSE(ehNomeIgnoradoNoDownload(n)) << n;
}

// The accepted shapes are a dot, a non-empty name, a dot and a six-character letters-and-digits
// tail, or a name ending in ".tavo-partial" or ".tavo-partial-id". The rejected cases have five
// digits (".x.zip.12345"), an empty name ("..abcdef"), a hyphen in the tail, no leading dot, or a
// tail with no name.
TEST(TemporaryNames, TransferLeftoversAreKnownByTheirShape) {
    struct Case {
        const char* nome;
        bool sobra;    // something a transfer left
        bool parcial;  // kept for a resume
    };
    // Every partial name in these cases is also a leftover; no leftover that is not partial counts
    // as partial.
    for (const Case c : {Case{".modulo.zip.a1B2c3", true, false},
                         {".modulo.zip.tavo-partial", true, true},
                         {".modulo.zip.tavo-partial-id", true, true},
                         {"modulo.zip", false, false},
                         {".bashrc", false, false},
                         {".modulo.zip", false, false},
                         {".x.zip.12345", false, false},
                         {"..abcdef", false, false},
                         {".modulo.zip.ab-def", false, false},
                         {".tavo-partial", false, false},
                         {"modulo.zip.tavo-partial", false, false}}) {
        EXPECT_EQ(ehArquivoTemporarioDeTransferencia(c.nome), c.sobra) << c.nome;
        EXPECT_EQ(ehArquivoParcialDeTransferencia(c.nome), c.parcial) << c.nome;
    }
}

// Answers true for the first `online` questions, false afterwards: the check
// fetches its catalogue, then the loop finds the connection gone.
class ConnectionLost final : public Connectivity {
public:
    // left_ is the number of true answers still to give.
    explicit ConnectionLost(int online) : left_(online) {}
    // The decrement is a post-decrement. With online = 1 the first call sees 1 and answers true;
    // every later call sees 0 or less and answers false.
    bool conectadoInternet() const override { return left_-- > 0; }

private:
    // It is mutable because the const override still has to count its calls.
    mutable int left_;
};

class DownloadLoop : public test::VendorSiteTest {
protected:
    // The base SetUp may skip the test when the site failed to start; then install is never made,
    // so this SetUp must return before touching it.
    void SetUp() override {
        VendorSiteTest::SetUp();
        if (IsSkipped()) return;
        // The engine's own transfer is used here; the plug-in tests turn this setting back on.
        install->settings.USA_ACELERADOR = false;
#ifdef TAVO_LOOP_ON_SERVER
        const auto& engine = test::firebirdServer();
        // Host and port are joined with a slash, and useDatabase writes that string as the
        // Servidor= line of TAVO.INI.
        dataBase = test::useDatabase(*install, engine, "127.1/" + std::to_string(engine.port));
#else
        // An empty server leaves Servidor= out of TAVO.INI, so TABEXE.FDB opens with the embedded
        // engine.
        dataBase = test::useDatabase(*install, test::firebirdEmbedded(), "");
#endif
    }
    // dataBase is the database folder useDatabase returns; tests look for TABDEF/TABEXE.FDB under
    // it.
    std::string dataBase;
    // Publishes `name` as a zip package holding a PE program of that version.
    void publishProgram(const std::string& name, std::array<std::uint16_t, 4> v, int server = 1) {
        // The zip is built in a scratch folder, and only its bytes are published.
        test::TempDir pack;
        test::writeFile(pack / name, peProgram(v));
        test::makeZip(pack / "p.zip", pack.path(), {name});
        // The package is published under nomePacote(name), so "modulo.exe" lands on the site as
        // "modulo.zip" on server 1 unless another server is given.
        site->publish(server, nomePacote(name), test::readFileOrEmpty(pack / "p.zip"));
    }
    std::string prog(const std::string& name) const { return install->programas + name; }
    // Collects "_old" copies, transfer leftovers and extraction leftovers from the program folder.
    // Every finished run in these tests expects this list to be empty.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(install->programas)) {
            const std::string n = e.path().filename().string();
            if (n.ends_with("_old") || ehArquivoTemporarioDeTransferencia(n) || ehArquivoTemporarioDeExtracao(n))
                out.push_back(n);
        }
        return out;
    }
    void expectEndedWell() const {
        const auto& lines = install->log.lines();
        // ASSERT stops the helper before lines.size() - 2 could wrap around on a log with fewer
        // than two lines.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Fim da Atualização!");
        EXPECT_EQ(lines.back(), std::string(kSeparatorLine));
    }
};

// The catalogue ends up with seven entries plus the two library rows, nine rows in all.
TEST_F(DownloadLoop, EachKindOfPackageEndsInPlace) {
    std::vector<CatalogueEntry> cat;
    for (const char* n : {"modulo.exe", "ajuda.chm", "pt_br.aff", "pt_br.dic", "biblioteca.dll"}) {
        publishProgram(n, {2, 0, 0, 0});
        cat.push_back(versionedEntry(n, std::string("Pacote ") + n, {2, 0, 0, 0}));
    }
    site->publish(1, "dados.rar", test::readFileOrEmpty(test::sourceDir() + "/tests/update/fixtures/rar4_windows.rar"));
    cat.push_back(test::datedEntry("dados.rar", "Dados em RAR", {2024, 3, 15, 10, 0, 0}));
    site->publish(1, "leia.txt", "novo texto");
    cat.push_back(test::datedEntry("leia.txt", "Leia-me", {2024, 3, 15, 10, 0, 0}));
    site->publishCatalogue(1, withLibraries(cat));
    install->local("modulo.exe", peProgram({1, 0, 0, 0}));
    // The local leia.txt is dated 1 January, before the catalogue's 15 March, so the date
    // comparison makes it due.
    install->localAt("leia.txt", "texto antigo", {2024, 1, 1, 8, 0, 0});

    EXPECT_TRUE(install->check());
    for (const char* n : {"modulo.exe", "ajuda.chm", "pt_br.aff", "pt_br.dic", "biblioteca.dll"}) {
        EXPECT_EQ(versaoArquivo(prog(n)), "2.0.0.0") << n;
        EXPECT_TRUE(fs::exists(prog(nomePacote(n)))) << "packages stay: " << n;
    }
    EXPECT_TRUE(fs::exists(prog("dados.rar")));
    // The RAR fixture holds test.txt, so finding test.txt shows the archive was unpacked and not
    // just stored.
    EXPECT_TRUE(fs::exists(prog("test.txt"))) << "the rar package is unpacked";
    EXPECT_EQ(test::readFileOrEmpty(prog("leia.txt")), "novo texto");
    // The gtest message is built only when the check fails, so front() is reached only when the
    // list has an entry.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    expectEndedWell();
    EXPECT_TRUE(install->logHas("Baixando: modulo.exe"));
    // Seven updates: five zipped programs, the RAR and leia.txt. The libraries are already
    // current, so they are not counted.
    EXPECT_EQ(install->engine->resumo().atualizados, 7);
    EXPECT_EQ(install->engine->resumo().falharam, 0);
    // Every catalogue row goes to the archive, the libraries' rows included
    // (counted, though they have no copy in the program folder).
    EXPECT_TRUE(install->logHas("Atualizando Dados 1 de 9  -  modulo.exe"));
    EXPECT_TRUE(install->logHas("Atualizando Dados 7 de 9  -  leia.txt"));
    EXPECT_TRUE(install->engine->conexaoOK());
    EXPECT_TRUE(std::filesystem::exists(dataBase + "TABDEF/TABEXE.FDB"));
}

// Four programs start at 1.0.0.0. Only bom.exe is published whole; ausente.zip is removed from the
// site, and two zips are spoiled below.
TEST_F(DownloadLoop, APackageThatNeverArrivesOrIsDamagedLeavesTheOldCopy) {
    publishProgram("bom.exe", {3, 0, 0, 0});
    site->unpublish(1, "ausente.zip");
    // A package cut short and a package with a damaged byte.
    test::TempDir pack;
    test::writeFile(pack / "cortado.exe", peProgram({3, 0, 0, 0}, 64 * 1024));
    test::makeZip(pack / "c.zip", pack.path(), {"cortado.exe"});
    const std::string whole = test::readFileOrEmpty(pack / "c.zip");
    // Keeps the first 60 per cent of the zip: a 10000-byte archive would be published as 6000
    // bytes.
    site->publish(1, "cortado.zip", whole.substr(0, whole.size() * 6 / 10));
    std::string damaged = whole;
    // XOR with a nonzero value always changes the byte, so the middle of danificado.zip is sure to
    // differ from the whole zip.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);
    site->publish(1, "danificado.zip", damaged);
    std::vector<CatalogueEntry> cat;
    for (const char* n : {"bom.exe", "ausente.exe", "cortado.exe", "danificado.exe"}) {
        cat.push_back(versionedEntry(n, n, {3, 0, 0, 0}));
        install->local(n, peProgram({1, 0, 0, 0}));
    }
    site->publishCatalogue(1, withLibraries(cat));
    // A stale copy of an earlier run: the move aside fails, the new copy is
    // unpacked over the current one, and the stale copy goes.
    install->local("bom.exe_old", "stale");

    EXPECT_TRUE(install->check());
    EXPECT_EQ(versaoArquivo(prog("bom.exe")), "3.0.0.0");
    for (const char* n : {"ausente.exe", "cortado.exe", "danificado.exe"})
        EXPECT_EQ(versaoArquivo(prog(n)), "1.0.0.0") << n << " keeps its old copy, whole";
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    expectEndedWell();
    EXPECT_EQ(install->engine->resumo().atualizados, 1);
    // One updated (bom.exe) and three failed, yet the run itself is not marked failed: each of
    // these failures stays with its own package.
    EXPECT_EQ(install->engine->resumo().falharam, 3);
    EXPECT_FALSE(install->log.hasFailure());
}

TEST_F(DownloadLoop, APackageWhoseSha256DiffersKeepsTheOldCopy) {
    struct Case {
        const char* nome;
        enum { Right, Wrong, Malformed, Blank } sha;
        bool atualiza;
    };
    const std::vector<Case> cases{
        {"certo.exe", Case::Right, true},         {"errado.exe", Case::Wrong, false},
        {"invalido.exe", Case::Malformed, false}, {"semsoma.exe", Case::Blank, true},
    };
    std::vector<CatalogueEntry> cat;
    for (const auto& c : cases) {
        publishProgram(c.nome, {5, 0, 0, 0});
        install->local(c.nome, peProgram({1, 0, 0, 0}));
        CatalogueEntry e = versionedEntry(c.nome, c.nome, {5, 0, 0, 0});
        // The digest is taken from the exact package bytes the site serves, read back after
        // publishProgram wrote them.
        const std::string pacote = test::readFileOrEmpty(site->packageFolder(1) + nomePacote(c.nome));
        Sha256 sha;
        sha.update(pacote);
        const std::string certo = sha.hexDigest();
        // Right is upper-cased, so the comparison must ignore letter case. Wrong is 64 zeros,
        // Malformed is "abc", and Blank is empty. An empty digest writes no SHA256 attribute, so
        // that package has no digest check.
        e.sha256 = c.sha == Case::Right       ? upperAscii(certo)  // either letter case
                   : c.sha == Case::Wrong     ? std::string(64, '0')
                   : c.sha == Case::Malformed ? "abc"
                                              : "";
        cat.push_back(e);
    }
    // A plain file is installed as it arrives: the digest is its only check.
    site->publish(1, "leia.txt", "texto trocado no caminho");
    install->localAt("leia.txt", "texto antigo", {2024, 1, 1, 8, 0, 0});
    CatalogueEntry leia = test::datedEntry("leia.txt", "Leia-me", {2024, 3, 15, 10, 0, 0});
    // A digest of 64 'f' does not match the published text, so leia.txt keeps its old text.
    leia.sha256 = std::string(64, 'f');
    cat.push_back(leia);
    site->publishCatalogue(1, withLibraries(cat));

    EXPECT_TRUE(install->check());
    for (const auto& c : cases)
        EXPECT_EQ(versaoArquivo(prog(c.nome)), c.atualiza ? "5.0.0.0" : "1.0.0.0") << c.nome;
    EXPECT_EQ(test::readFileOrEmpty(prog("leia.txt")), "texto antigo");
    // A refusal names the package: the two zips by their package names, and leia.txt by its own
    // name.
    for (const char* pacote : {"errado.zip", "invalido.zip", "leia.txt"}) {
        bool disse = false;
        for (const auto& l : install->log.lines())
            disse = disse || l.rfind(std::string("O pacote ") + pacote + " foi recusado: ", 0) == 0;
        EXPECT_TRUE(disse) << pacote;
    }
    EXPECT_TRUE(install->logHas("Não foi possível atualizar errado.exe; a cópia anterior foi mantida."));
    EXPECT_EQ(install->engine->resumo().atualizados, 2);
    // Three failed (errado, invalido and leia.txt) and two updated (certo and semsoma).
    EXPECT_EQ(install->engine->resumo().falharam, 3);
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    expectEndedWell();
}

TEST_F(DownloadLoop, TheServicesOwnProgramsAreCheckedAgainstTheCatalogueDigest) {
    auto digest = [](const std::string& bytes) {
        Sha256 sha;
        sha.update(bytes);
        return sha.hexDigest();
    };
    const std::string genuina = peProgram(test::kLib7zVersion);
    site->publish(1, "7z.dll", genuina);
    site->publish(1, "7za.dll", genuina);
    // The same version, other bytes: only the digest tells them apart.
    test::writeFile(install->servico + "7za.dll", genuina + "trocada");
    publishProgram("um.exe", {2, 0, 0, 0});
    install->local("um.exe", peProgram({1, 0, 0, 0}));
    auto catalogo = [&](const std::string& sha7z) {
        CatalogueEntry z = versionedEntry("7z.dll", "Biblioteca 7-Zip", test::kLib7zVersion);
        CatalogueEntry za = versionedEntry("7za.dll", "Biblioteca 7-Zip autônoma", test::kLib7zVersion);
        z.sha256 = sha7z;
        za.sha256 = digest(genuina);
        return std::vector<CatalogueEntry>{versionedEntry("um.exe", "Um", {2, 0, 0, 0}), z, za};
    };

    // Both library digests are right in this first catalogue, so only the altered 7za.dll is
    // fetched again.
    site->publishCatalogue(1, catalogo(digest(genuina)));
    EXPECT_TRUE(install->check());
    EXPECT_EQ(test::readFileOrEmpty(install->servico + "7za.dll"), genuina) << "the changed copy is fetched again";
    EXPECT_EQ(versaoArquivo(prog("um.exe")), "2.0.0.0");
    expectEndedWell();

    // A library that is not what the catalogue names is not kept, and the
    // run stops before anything is installed with it.
    publishProgram("um.exe", {3, 0, 0, 0});
    auto novo = catalogo(std::string(64, '0'));
    novo[0] = versionedEntry("um.exe", "Um", {3, 0, 0, 0});
    site->publishCatalogue(1, novo);
    // Clearing the log means the text searches below see only the second run.
    install->log.clear();
    // This run's result is left unchecked; the test only checks what it left behind.
    install->check();
    // The 7z.dll fetched for this run fails its digest check, and the copy is not kept in the
    // service folder.
    EXPECT_FALSE(fs::exists(install->servico + "7z.dll"));
    EXPECT_NE(install->logText().find("Erro: O arquivo 7z.dll foi recusado: SHA-256 " + digest(genuina) +
                                      " difere do catálogo (" + std::string(64, '0') + ")."),
              std::string::npos)
        << install->logText();
    EXPECT_EQ(versaoArquivo(prog("um.exe")), "2.0.0.0");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// ConnectionLost(1) gives its one true answer to the catalogue fetch, so the loop finds the
// connection gone when it reaches the download.
TEST_F(DownloadLoop, NoConnectionLeavesTheFirstRowAsideUntilTheNextRun) {
    publishProgram("um.exe", {4, 0, 0, 0});
    site->publishCatalogue(1, withLibraries({versionedEntry("um.exe", "Um", {4, 0, 0, 0})}));
    install->local("um.exe", peProgram({1, 0, 0, 0}));
    ConnectionLost lost(1);
    // This engine is built with lost in place of install->online. The config lambda reads
    // install->config each time it is called.
    auto engine = std::make_unique<UpdateEngine>(UpdateEngineDeps{HostEnvironment{install->servico}, install->clock,
                                                                  nullptr, install->events, FormatSettings{}, lost,
                                                                  nullptr, [this] { return install->config; }});
    engine->bind(install->settings, [this] { return &install->log; });
    engine->createModuleList();
    engine->carregaModulos();
    engine->verificaAtualizacoes(true);
    EXPECT_TRUE(install->log.hasFailure());
    EXPECT_TRUE(install->logHas("Ocorreram problemas e o Download não foi Realizado!"));
    EXPECT_TRUE(install->logHas(std::string("Erro: ") + kSemConexao));
    // um.exe has been moved aside to um.exe_old and is not put back within this run.
    EXPECT_FALSE(fs::exists(prog("um.exe")));
    EXPECT_TRUE(fs::exists(prog("um.exe_old")));

    // The next run puts the old copy back first, then updates it.
    install->log.clear();
    EXPECT_TRUE(install->check());
    EXPECT_EQ(versaoArquivo(prog("um.exe")), "4.0.0.0");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_NE(install->logText().find("voltou à cópia anterior"), std::string::npos);
}

// Each leftover below is a state that an interrupted run can leave behind.
TEST_F(DownloadLoop, CrashLeftoversAreRepairedBeforeTheRun) {
    site->publishCatalogue(1, withLibraries({}));
    install->local("perdido.exe_old", peProgram({1, 0, 0, 0}));
    install->local("ficou.exe", "current");
    install->local("ficou.exe_old", "older");
    install->local(".pacote.zip.Ab12Cd", "half a transfer");
    install->local(".modulo.exe.tavo-extract-Xy12Zw", "half an entry");
    // Partial files: a resume needs both halves, young enough.
    const DateTime agora = install->clock.localNow();
    // novo has both halves; sozinho has data without an id; orfao (next line) has an id without
    // data.
    for (const char* n : {"novo", "velho", "sozinho"}) install->local(std::string(".") + n + ".zip.tavo-partial", "bytes");
    for (const char* n : {"novo", "velho", "orfao"}) install->local(std::string(".") + n + ".zip.tavo-partial-id", "size=10\n");
    // Moves the write time of .velho's data half back by 8 units on the day-fraction clock, so the
    // pair is too old to resume and both halves go.
    ASSERT_TRUE(defineHoraLocalDeEscrita(prog(".velho.zip.tavo-partial"), fromDayFraction(toDayFraction(agora) - 8)));
    install->engine->recuperaExecucaoInterrompida();
    EXPECT_TRUE(fs::exists(prog(".novo.zip.tavo-partial")));
    EXPECT_TRUE(fs::exists(prog(".novo.zip.tavo-partial-id")));
    for (const char* n : {".velho.zip.tavo-partial", ".velho.zip.tavo-partial-id", ".sozinho.zip.tavo-partial",
                          ".orfao.zip.tavo-partial-id"})
        EXPECT_FALSE(fs::exists(prog(n))) << n;
    // An _old with no module beside it is restored as the module itself.
    EXPECT_EQ(versaoArquivo(prog("perdido.exe")), "1.0.0.0");
    EXPECT_EQ(test::readFileOrEmpty(prog("ficou.exe")), "current");
    // When both the module and its _old exist, repair leaves both in place.
    EXPECT_TRUE(fs::exists(prog("ficou.exe_old"))) << "an _old beside its module is for the loop to judge";
    EXPECT_FALSE(fs::exists(prog(".pacote.zip.Ab12Cd")));
    EXPECT_FALSE(fs::exists(prog(".modulo.exe.tavo-extract-Xy12Zw")));
}

TEST_F(DownloadLoop, ARunStoppedMidTransferIsResumedByTheNextRun) {
    const std::string novo = [] {
        // 4u << 20 is 4194304 bytes. The bytes vary with their index, so a range resumed at the
        // wrong offset would not compare equal to novo.
        std::string s(4u << 20, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
        return s;
    }();
    site->publish(1, "dados.bin", novo);
    test::writeFile(site->packageFolder(1) + "dados.bin.rate", "4194304");  // about a second for the file
    Sha256 sha;
    sha.update(novo);
    CatalogueEntry e = test::datedEntry("dados.bin", "Dados", {2024, 3, 15, 10, 0, 0});
    e.sha256 = sha.hexDigest();
    site->publishCatalogue(1, withLibraries({e}));
    install->localAt("dados.bin", "dados antigos", {2024, 1, 1, 8, 0, 0});

    // StopAt asks the event loop to stop once at least 1 MiB (1 << 20 bytes) of dados.bin has
    // arrived; no other file stops the loop.
    struct StopAt final : TransferDisplay {
        EventLoop* loop = nullptr;
        void update(const TransferSnapshot& s) override {
            if (s.file == "dados.bin" && s.received >= (1 << 20)) loop->requestStop();
        }
    } stopper;
    EventLoop loop(install->clock);
    stopper.loop = &loop;
    {
        UpdateEngine engine(UpdateEngineDeps{HostEnvironment{install->servico}, install->clock, &loop, install->events,
                                             FormatSettings{}, install->online, &stopper,
                                             [this] { return install->config; }});
        engine.bind(install->settings, [this] { return &install->log; });
        engine.createModuleList();
        engine.carregaModulos();
        engine.verificaAtualizacoes(true);
    }
    EXPECT_EQ(test::readFileOrEmpty(prog("dados.bin")), "dados antigos");
    ASSERT_TRUE(fs::exists(prog(".dados.bin.tavo-partial")));
    const auto kept = fs::file_size(prog(".dados.bin.tavo-partial"));
    // The partial file holds at least the 1 MiB received before the stop and less than the whole 4
    // MiB.
    EXPECT_GE(kept, 1u << 20);
    EXPECT_LT(kept, novo.size());

    // Partial files of what the catalogue no longer lists go at the end of a run.
    install->local(".antigo.zip.tavo-partial", "bytes");
    install->local(".antigo.zip.tavo-partial-id", "size=10\n");
    // Removing requests.log means only the second run's requests are searched for the Range
    // header.
    fs::remove(site->httpRoot() + "requests.log");
    install->log.clear();
    EXPECT_TRUE(install->check());
    EXPECT_TRUE(test::readFileOrEmpty(prog("dados.bin")) == novo);
    bool retomou = false;
    for (const auto& l : test::fileLines(site->httpRoot() + "requests.log"))
        retomou = retomou || l.find("\tRange: bytes=" + std::to_string(kept) + "-") != std::string::npos;
    EXPECT_TRUE(retomou) << "the second run asks only for the missing bytes";
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    expectEndedWell();
    // The rate file is removed so later tests on the shared site are served without it.
    fs::remove(site->packageFolder(1) + "dados.bin.rate");
}

// The launcher stand-in: records every start as one line, and when asked to
// start the plug-in, fetches its first argument into folder + name.
std::string writeLauncher(const std::string& folder) {
    const std::string path = folder + "lancador.sh";
    // After the shift, $1, $2 and $3 are the plug-in's first three arguments. curl writes the URL
    // in $1 to "$2$3" and fails on an HTTP error (-f). Any other program is only recorded, and the
    // script exits 0.
    test::writeFile(path,
                    "#!/bin/sh\n"
                    "prog=\"$1\"; shift\n"
                    "printf '%s' \"$(basename \"$prog\")\" >> \"" + folder + "starts.txt\"\n"
                    "for a in \"$@\"; do printf ' [%s]' \"$a\" >> \"" + folder + "starts.txt\"; done\n"
                    "echo >> \"" + folder + "starts.txt\"\n"
                    "case \"$prog\" in\n"
                    "  *download_pluguin.exe) exec curl -s -f -o \"$2$3\" \"$1\" ;;\n"
                    "esac\n"
                    "exit 0\n");
    // owner_all includes execute permission, so the engine can run the script as the launcher.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST_F(DownloadLoop, PluginWayNumbersRowsAndInstallersRunLast) {
    install->config.windowsLauncher = writeLauncher(install->dir.path());
    // Turning this on sends transfers through the plug-in, run by the launcher script.
    install->settings.USA_ACELERADOR = true;
    const std::string plugin = peProgram({5, 0, 0, 0});
    site->publish(1, kPluginName, plugin);
    publishProgram("alfa.exe", {2, 0, 0, 0});
    publishProgram("INSTALADOR_TAVO8_2.EXE", {2, 0, 0, 0});
    publishProgram("tavoservidor.exe", {2, 0, 0, 0});
    publishProgram("Download.exe", {2, 0, 0, 0});
    site->publishCatalogue(
        1, withLibraries({versionedEntry(kPluginName, "Plug-in", {5, 0, 0, 0}), versionedEntry("alfa.exe", "A", {2, 0, 0, 0}),
                          versionedEntry("INSTALADOR_TAVO8_2.EXE", "B instalador", {2, 0, 0, 0}),
                          versionedEntry("Download.exe", "C passado adiante", {2, 0, 0, 0}),
                          versionedEntry("tavoservidor.exe", "D servidor", {2, 0, 0, 0})}));

    EXPECT_TRUE(install->check());
    expectEndedWell();
    EXPECT_TRUE(fs::exists(install->servico + kPluginName)) << "the plug-in was fetched first";
    EXPECT_TRUE(install->logHas("Baixando 1 de 4  -  alfa.exe"));
    // The log shows the installer's name in lower case, though it was published in capitals.
    EXPECT_TRUE(install->logHas("Baixando 2 de 4  -  instalador_tavo8_2.exe"));
    EXPECT_TRUE(install->logHas("Baixando 3 de 4  -  tavoservidor.exe"));
    EXPECT_EQ(versaoArquivo(prog("alfa.exe")), "2.0.0.0");
    // Download.exe is one of the names skipped on download, so it never reaches the program
    // folder.
    EXPECT_FALSE(fs::exists(prog("Download.exe")));

    // The server program is started without waiting; give it a moment to record itself.
    std::vector<std::string> starts;
    // Polls up to 200 times at 25 ms, about five seconds, for the server program's start line.
    for (int i = 0; i < 200; ++i) {
        starts = test::fileLines(install->dir / "starts.txt");
        if (!starts.empty() && starts.back().rfind("tavoservidor.exe", 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Five starts: three plug-in runs, then the installer with /SILENT /NORESTART, then the server
    // program with no arguments.
    ASSERT_EQ(starts.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(starts[static_cast<std::size_t>(i)].rfind("download_pluguin.exe [", 0), 0u);
    // The first plug-in start names alfa.zip among its arguments, so alfa.exe was fetched first.
    EXPECT_NE(starts[0].find("[alfa.zip]"), std::string::npos) << starts[0];
    EXPECT_EQ(starts[3], "INSTALADOR_TAVO8_2.EXE [/SILENT] [/NORESTART]");
    EXPECT_EQ(starts[4], "tavoservidor.exe");
}

TEST_F(DownloadLoop, InstallersAreFoundWhateverTheLetterCaseOfTheirNames) {
    // The settings name the installers in capitals; the catalogue and the
    // package hold the name in lower case.
    install->config.windowsLauncher = writeLauncher(install->dir.path());
    // USA_ACELERADOR is still off from SetUp, so the package comes through the engine's own
    // transfer, and the only start recorded is the installer's.
    publishProgram("instalador_tavo8_3.exe", {2, 0, 0, 0});
    site->publishCatalogue(1, withLibraries({versionedEntry("instalador_tavo8_3.exe", "Instalador", {2, 0, 0, 0})}));
    EXPECT_TRUE(install->check());
    expectEndedWell();
    const auto starts = test::fileLines(install->dir / "starts.txt");
    ASSERT_EQ(starts.size(), 1u) << install->logText();
    EXPECT_EQ(starts[0], "instalador_tavo8_3.exe [/SILENT] [/NORESTART]");
}

}  // namespace
}  // namespace tavo
