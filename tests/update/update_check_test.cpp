// The update check end to end: a vendor site on loopback (HTTP and FTP), a
// catalogue zipped by the zip tool, real PE files in the program folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.hpp"
#include "check_fixture.hpp"

namespace tavo {
namespace {

using test::CatalogueEntry;
using test::CheckInstall;
using test::datedEntry;
using test::peProgram;
using test::versionedEntry;
using test::withLibraries;

// Uses the fixture's site and install; publish adds the library entries to a catalogue before
// placing it on the given server.
class UpdateCheck : public test::VendorSiteTest {
protected:
    static void publish(int server, std::vector<CatalogueEntry> entries) {
        site->publishCatalogue(server, withLibraries(std::move(entries)));
    }
};

TEST_F(UpdateCheck, ServerChoiceFetchesTheChosenServersCatalogue) {
    publish(0, {versionedEntry("primeiro.exe", "Do primeiro servidor", {1, 0, 0, 0})});
    publish(1, {versionedEntry("segundo.exe", "Do segundo servidor", {1, 0, 0, 0})});
    struct Case {
        std::int32_t opc;
        const char* domain;
        const char* module;
    };
    // Option 0 gives the catalogue published on server 1 and the domain segundo.test. Any other
    // value, 7 and -1 included, gives server 0's catalogue and primeiro.test. Each round, the list
    // holds only that one module, with nothing kept from the previous round.
    for (const Case c : {Case{0, "segundo.test", "segundo.exe"}, Case{1, "primeiro.test", "primeiro.exe"},
                         Case{7, "primeiro.test", "primeiro.exe"}, Case{-1, "primeiro.test", "primeiro.exe"}}) {
        SCOPED_TRACE(c.opc);
        install->log.clear();
        install->settings.OPC_SERVIDOR_DOWNLOAD = c.opc;
        EXPECT_TRUE(install->check());
        EXPECT_TRUE(install->logHas(std::string("Servidor para Download: ") + c.domain));
        EXPECT_TRUE(install->marked(c.module));
        EXPECT_EQ(install->engine->frmListaModulos()->lista.size(), 1u);
    }
}

TEST_F(UpdateCheck, StateFilterKeepsEveryStateOrTheChosenOne) {
    auto e = [](const char* name, const char* estado) {
        auto x = versionedEntry(name, std::string("Módulo ") + name, {1, 0, 0, 0});
        x.estado = estado;
        return x;
    };
    publish(1, {e("todos.exe", "XX"), e("sp.exe", "SP"), e("mg.exe", "MG"), e("minusculo.exe", "sp")});
    struct Case {
        const char* estado;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"", {"mg.exe", "minusculo.exe", "sp.exe", "todos.exe"}},
        {"TODOS", {"mg.exe", "minusculo.exe", "sp.exe", "todos.exe"}},
        {"SP", {"sp.exe", "todos.exe"}},
        {"sp", {"minusculo.exe", "todos.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.estado);
        install->settings.OPC_ESTADO = c.estado;
        install->check();
        std::vector<std::string> rows;
        for (const auto& r : install->engine->frmListaModulos()->lista) rows.push_back(r.caption);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(UpdateCheck, ComparesVersionsAsNumbersAndDatesToTheMinute) {
    const DateTime web{2024, 3, 15, 10, 0, 0};
    auto ver = [](const char* n, std::array<std::uint16_t, 4> v) { return versionedEntry(n, n, v); };
    CatalogueEntry mesma = ver("mesma.exe", {9, 20, 0, 0});
    CatalogueEntry maior = ver("maior.exe", {9, 20, 0, 1});
    CatalogueEntry menor = ver("menor.exe", {9, 19, 9, 9});  // 91999
    CatalogueEntry semVersao = ver("semversao.exe", {9, 20, 0, 0});
    publish(1, {mesma, maior, menor, semVersao, datedEntry("antigo.txt", "antigo", web),
                datedEntry("mesmo_minuto.txt", "mesmo minuto", web), datedEntry("novo.txt", "novo", web),
                datedEntry("tavo9.chm", "ajuda antiga", web), datedEntry("tavo8_2007.chm", "ajuda ausente", web)});
    const std::string v920 = peProgram({9, 20, 0, 0});
    // All three local copies are 9.20.0.0. mesma is equal, maior is newer on the site and menor is
    // older there, yet both maior and menor are marked, so any difference in the numbers marks a
    // module.
    for (const char* n : {"mesma.exe", "maior.exe", "menor.exe"}) install->local(n, v920);
    // A file with no readable version is marked.
    install->local("semversao.exe", "not a PE file");
    // Dated files are compared with the site's 10:00:00. 09:59 is marked; 10:00:40 falls in the
    // same minute and is not; 10:01, newer locally, is not either.
    install->localAt("antigo.txt", "a", {2024, 3, 15, 9, 59, 0});
    install->localAt("mesmo_minuto.txt", "m", {2024, 3, 15, 10, 0, 40});
    install->localAt("novo.txt", "n", {2024, 3, 15, 10, 1, 0});
    // tavo9.chm stays unmarked though its local copy is older, while tavo8_2007.chm, with no local
    // copy, is marked, making five marks in all.
    install->localAt("tavo9.chm", "h", {2024, 1, 1, 8, 0, 0});

    EXPECT_TRUE(install->check());
    struct Expect {
        const char* name;
        bool marked;
    };
    for (const Expect e : {Expect{"mesma.exe", false}, {"maior.exe", true}, {"menor.exe", true},
                           {"semversao.exe", true}, {"antigo.txt", true}, {"mesmo_minuto.txt", false},
                           {"novo.txt", false}, {"tavo9.chm", false}, {"tavo8_2007.chm", true}})
        EXPECT_EQ(install->marked(e.name), e.marked) << e.name;
    EXPECT_EQ(install->engine->marcados(), 5);
    EXPECT_TRUE(install->logHas("Existem 5 Arquivos Disponíveis para Atualização"));

    const ModuleRow* m = install->row("mesma.exe");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->subItems[kColVersaoWeb], "9.20.0.0");
    EXPECT_EQ(m->subItems[kColVersaoPC], "9.20.0.0");
    // Sizes are written with a dot for thousands and a comma for decimals, followed by Kb.
    EXPECT_EQ(m->subItems[kColTamanhoWeb], "1.536,50 Kb");
    EXPECT_EQ(m->subItems[kColDataUpload], "15/03/2024");
    const ModuleRow* a = install->row("antigo.txt");
    // Dated entries show day, month, year, hours and minutes in the version columns, with seconds
    // dropped.
    EXPECT_EQ(a->subItems[kColVersaoWeb], "15/03/2024 10:00");
    EXPECT_EQ(a->subItems[kColVersaoPC], "15/03/2024 09:59");
}

TEST_F(UpdateCheck, CountMessageSeparatorAndNothingToDo) {
    publish(1, {versionedEntry("um.exe", "Um", {1, 0, 0, 0}), versionedEntry("dois.exe", "Dois", {1, 0, 0, 0}),
                versionedEntry("tres.exe", "Tres", {1, 0, 0, 0})});
    install->local("tres.exe", peProgram({1, 0, 0, 0}));
    // Two of the three differ, so the plural message appears, followed by a separator. The log
    // also opens with a separator and then the start line.
    EXPECT_TRUE(install->check());
    const auto& lines = install->log.lines();
    const auto at = std::find(lines.begin(), lines.end(), "Existem 2 Arquivos Disponíveis para Atualização");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), std::string(kSeparatorLine));
    EXPECT_EQ(lines.front(), std::string(kSeparatorLine));
    EXPECT_EQ(lines[1].rfind("Verificação de Atualização iniciada: ", 0), 0u);

    install->local("um.exe", peProgram({1, 0, 0, 0}));
    install->log.clear();
    EXPECT_TRUE(install->check());
    // One marked module takes the singular wording.
    EXPECT_TRUE(install->logHas("Existe 1 Arquivo Disponível para Atualização"));

    install->local("dois.exe", peProgram({1, 0, 0, 0}));
    install->log.clear();
    // With nothing to update, check returns false without logging a failure, and the log still
    // ends with the separator.
    EXPECT_FALSE(install->check());
    EXPECT_EQ(install->log.lines().back(), std::string(kSeparatorLine));
    EXPECT_TRUE(install->logHas("Nenhuma Atualização no Momento..."));
    EXPECT_FALSE(install->log.hasFailure());
}

TEST_F(UpdateCheck, NamesInCapitalsAndNamesThatAreNotPlainFiles) {
    publish(1, {versionedEntry("Maiuscula.exe", "Com maiúscula", {2, 0, 0, 0}),
                versionedEntry("Ausente.EXE", "Ausente", {2, 0, 0, 0}),
                versionedEntry("../fora.exe", "Caminho", {2, 0, 0, 0}),
                versionedEntry("c:\\tavo\\x.exe", "Drive", {2, 0, 0, 0})});
    install->local("Maiuscula.exe", peProgram({1, 0, 0, 0}));
    install->check();
    EXPECT_FALSE(install->marked("Maiuscula.exe"));  // present, never found by its lower-case name
    EXPECT_TRUE(install->marked("Ausente.EXE"));     // missing: marked
    // Names holding a path are never marked. The log mentions ../fora.exe exactly once, and no
    // file is made outside the install folder.
    EXPECT_FALSE(install->marked("../fora.exe"));
    EXPECT_FALSE(install->marked("c:\\tavo\\x.exe"));
    int mentions = 0;
    for (const auto& l : install->log.lines()) mentions += l.find("../fora.exe") != std::string::npos ? 1 : 0;
    EXPECT_EQ(mentions, 1);
    EXPECT_FALSE(std::filesystem::exists(install->dir / "fora.exe"));
}

TEST_F(UpdateCheck, FailuresEndTheCheckWithTheirMessage) {
    publish(1, {versionedEntry("um.exe", "Um", {1, 0, 0, 0})});
    // Every failure makes check return false, logs the general message and then the specific one
    // after "Erro: ", and ends the log with the separator.
    auto expectFailure = [&](const std::string& erro) {
        install->log.clear();
        EXPECT_FALSE(install->check());
        EXPECT_TRUE(install->log.hasFailure());
        EXPECT_TRUE(install->logHas("Ocorreram problemas e a Verificação de Atualização não foi Realizada!"))
            << install->logText();
        EXPECT_TRUE(install->logHas("Erro: " + erro)) << install->logText();
        EXPECT_EQ(install->log.lines().back(), std::string(kSeparatorLine));
    };
    // With no connection the message is kSemConexao; the connection is restored before the next
    // cases.
    install->online.set(false);
    expectFailure(kSemConexao);
    install->online.set(true);

    // A missing catalogue archive and one that is not a zip give the same unzip message.
    site->unpublish(1, "versao.zip");
    expectFailure("Não foi possível descompactar o arquivo verificador de versões, contate o suporte!");
    site->publish(1, "versao.zip", "this is not a zip archive");
    expectFailure("Não foi possível descompactar o arquivo verificador de versões, contate o suporte!");
    // The previous catalogue survives only as versao.xml_old.
    EXPECT_FALSE(std::filesystem::exists(install->tabdef + "versao.xml"));

    CatalogueEntry vazio = versionedEntry("vazio.exe", "Sem VERSAO", {1, 0, 0, 0});
    // An entry with its version reset fails the whole check, and the log carries a floating point
    // conversion error.
    vazio.versao.reset();
    publish(1, {vazio});
    install->local("vazio.exe", peProgram({1, 0, 0, 0}));
    install->log.clear();
    EXPECT_FALSE(install->check());
    const std::string text = install->logText();
    EXPECT_NE(text.find("Erro: Um erro ocorreu ao tentar Verificar Atualizações"), std::string::npos) << text;
    EXPECT_NE(text.find("'' is not a valid floating point value"), std::string::npos) << text;
}

TEST_F(UpdateCheck, OverFtpAndWithoutAutomaticNothingIsLogged) {
    publish(0, {versionedEntry("ftp.exe", "Pelo FTP", {1, 0, 0, 0})});
    install->settings.OPC_BAIXAR_FTP = true;
    install->settings.OPC_PASSIVO = true;
    install->settings.OPC_SERVIDOR_DOWNLOAD = 1;
    // With false, the check logs nothing. Server option 1 fetches the catalogue published on
    // server 0, here over FTP.
    EXPECT_TRUE(install->check(false));
    EXPECT_TRUE(install->marked("ftp.exe"));
    EXPECT_EQ(install->engine->ultimaForma(), FetchWay::Ftp);
    EXPECT_TRUE(install->log.lines().empty());
}

TEST_F(UpdateCheck, PluginIsUsedOnlyWhenItCanStartHere) {
    publish(1, {versionedEntry("plugin.exe", "Pelo plug-in", {1, 0, 0, 0})});
    install->settings.USA_ACELERADOR = true;
    // A Windows program and no launcher configured: the HTTP way, and the log says why.
    test::writeFile(install->servico + kPluginName, peProgram({1, 0, 0, 0}));
    EXPECT_TRUE(install->check());
    EXPECT_EQ(install->engine->ultimaForma(), FetchWay::Http);
    EXPECT_NE(install->logText().find("LANCADOR_WINDOWS"), std::string::npos);

    // A plug-in that runs here: it fetches its first argument into folder + name.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$2/plugin-args.txt\"\n"
                               "exec curl -s -f -o \"$2$3\" \"$1\"\n";
    test::writeFile(install->servico + kPluginName, script);
    std::filesystem::permissions(install->servico + kPluginName, std::filesystem::perms::owner_all);
    install->log.clear();
    EXPECT_TRUE(install->check());
    EXPECT_EQ(install->engine->ultimaForma(), FetchWay::Plugin);
    EXPECT_TRUE(install->marked("plugin.exe"));
    const auto args = test::fileLines(install->tabdef + "plugin-args.txt");
    ASSERT_EQ(args.size(), 7u);
    // The first argument is the lower-cased HTTP base URL of the site's servers[0] plus the path
    // of versao.zip; the third argument is the bare name.
    EXPECT_EQ(args[0], lowerAscii(site->config().servers[0].httpBaseUrl) + "web/contabilidade/tavo8zip/versao.zip");
    EXPECT_EQ(args[2], "versao.zip");
}

}  // namespace
}  // namespace tavo
