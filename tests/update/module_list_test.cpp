/*
 * Checks the built-in module table and how carregaModulos fills a TfrmListaModulos from
 * ServiceSettings. With no catalogue in the CAM_TABDEF folder, the list holds the built-in rows.
 * With a catalogue, its rows are filtered by OPC_ESTADO and ordered by description, and an
 * unreadable catalogue throws. In every case shown, the optional ClientDataSet stays empty.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/text.hpp"
#include "dataset/catalogue_fixture.hpp"
#include "support/test_support.hpp"
#include "update/module_list.hpp"

namespace tavo {
namespace {

// Returns the captions in list order, so comparing them with a vector checks both which rows are
// shown and their order.
std::vector<std::string> captions(const TfrmListaModulos& l) {
    std::vector<std::string> out;
    for (const auto& r : l.lista) out.push_back(r.caption);
    return out;
}

TEST(BuiltInModules, SixtyUpperCaseRowsOfTheSuite) {
    const auto& rows = builtInModules();
    int exe = 0, dll = 0, chm = 0;
    std::set<std::string_view> names;
    for (const auto& m : rows) {
        EXPECT_EQ(std::string(m.arquivo), upperAscii(m.arquivo));
        EXPECT_FALSE(m.descricao.empty());
        EXPECT_LE(m.descricao.size(), 60u);
        names.insert(m.arquivo);
        exe += endsWithIgnoreCaseAscii(m.arquivo, ".EXE");
        dll += endsWithIgnoreCaseAscii(m.arquivo, ".DLL");
        chm += endsWithIgnoreCaseAscii(m.arquivo, ".CHM");
    }
    // The set drops repeats, so 60 here means 60 distinct names; the extension counts below must
    // also add up to 60, as 58 + 1 + 1.
    EXPECT_EQ(names.size(), 60u);
    EXPECT_EQ(exe, 58);
    EXPECT_EQ(dll, 1);
    EXPECT_EQ(chm, 1);
}

TEST(CarregaModulos, WithoutACatalogueTheBuiltInRowsInLowerCase) {
    test::TempDir dir;
    ServiceSettings s;
    s.CAM_TABDEF = dir.path();
    TfrmListaModulos lista;
    std::optional<ClientDataSet> cds;
    for (int round = 0; round < 2; ++round) {  // a second call gives the same list, nothing accumulates
        carregaModulos(lista, cds, s);
        ASSERT_EQ(lista.lista.size(), 60u);
        for (std::size_t i = 0; i < 60; ++i) {
            EXPECT_EQ(lista.lista[i].caption, lowerAscii(builtInModules()[i].arquivo));
            EXPECT_EQ(lista.lista[i].subItems[kColDescricao], builtInModules()[i].descricao);
            EXPECT_FALSE(lista.lista[i].checked);
            // Columns 1 to 4 stay blank for built-in rows.
            for (std::size_t c = 1; c < 5; ++c) EXPECT_EQ(lista.lista[i].subItems[c], "");
        }
    }
    EXPECT_FALSE(cds.has_value());
}

TEST(CarregaModulos, CatalogueRowsByDescriptionAndState) {
    test::TempDir dir;
    // The vendor's archive holds the catalogue in upper case: found all the same.
    test::writeFile(dir / "VERSAO.XML",
                    test::cataloguePacket({test::catalogueRow("b.exe", "Beta", "XX"), test::catalogueRow("a.exe", "Zeta", "SP"),
                                           test::catalogueRow("c.exe", "Alfa", "MG"), test::catalogueRow("d.exe", "Meio", "sp")}));
    ServiceSettings s;
    s.CAM_TABDEF = dir.path();
    TfrmListaModulos lista;
    std::optional<ClientDataSet> cds;
    struct Case {
        const char* estado;
        std::vector<std::string> rows;
    };
    for (const auto& c : {Case{"", {"c.exe", "b.exe", "d.exe", "a.exe"}}, Case{"TODOS", {"c.exe", "b.exe", "d.exe", "a.exe"}},
                          Case{"SP", {"b.exe", "a.exe"}}, Case{"RJ", {"b.exe"}}}) {
        s.OPC_ESTADO = c.estado;
        carregaModulos(lista, cds, s);
        EXPECT_EQ(captions(lista), c.rows) << c.estado;
        EXPECT_FALSE(cds.has_value());
    }

    // An empty packet empties the list left by the previous call.
    test::writeFile(dir / "VERSAO.XML", test::cataloguePacket({}));
    carregaModulos(lista, cds, s);
    EXPECT_TRUE(lista.lista.empty());

    test::writeFile(dir / "VERSAO.XML", "<DATAPACKET>broken");
    EXPECT_THROW(carregaModulos(lista, cds, s), std::runtime_error);
    EXPECT_FALSE(cds.has_value());
}

}  // namespace
}  // namespace tavo
