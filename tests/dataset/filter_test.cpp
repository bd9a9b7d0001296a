/*
 * Checks the catalogue's filter expressions and the helpers that build them. Fourteen rows with
 * chosen names, letter cases and states are loaded once per test. Each filter is set with
 * setFilter and switched on with setFiltered, and the rows that survive are read back in packet
 * order.
 */
#include <gtest/gtest.h>

#include "dataset/catalogue_fixture.hpp"
#include "dataset/catalogue.hpp"

namespace tavo {
namespace {

using test::cataloguePacket;
using test::catalogueRow;

class CatalogueFilter : public ::testing::Test {
protected:
    void SetUp() override {
        // The last row has only three attributes, so ESTADO and the other columns are null for it.
        auto loaded = ClientDataSet::loadFromBytes(
            cataloguePacket({
                catalogueRow("tavo9.exe", "Contabilidade", "XX"),
                catalogueRow("Beta7z.dll", "Biblioteca", "XX"),
                catalogueRow("beta_novo.exe", "Novo", "XX"),
                catalogueRow("beta7z.dll", "Beta da biblioteca", "XX"),
                catalogueRow("download.exe", "Atualizador", "XX"),
                catalogueRow("Download.exe", "Atualizador antigo", "XX"),
                catalogueRow("download_pluguin.exe", "Acelerador", "XX"),
                catalogueRow("7z.dll", "7-Zip", "XX"),
                catalogueRow("7za.dll", "7-Zip", "XX"),
                catalogueRow("folha.exe", "Folha", "SP"),
                catalogueRow("folha_mg.exe", "Folha MG", "MG"),
                catalogueRow("minusculo.exe", "Estado em minúsculas", "sp"),
                catalogueRow("o'brien.dll", "Aspas", "SP"),
                R"(ARQUIVO="sem_estado.exe" DESCRICAO="Sem estado" VERSAO="1")",
            }),
            catalogueFields());
        ASSERT_TRUE(loaded) << loaded.error().message;
        ds = std::move(*loaded);
        // An empty index keeps packet order, which every expected list below relies on.
        ASSERT_TRUE(ds.setIndexFieldName(""));
    }

    std::vector<std::string> names(std::string_view filter) {
        // A failed filter is recorded as a test failure but the walk still runs, so both problems
        // show up in the output.
        auto set = ds.setFilter(filter);
        EXPECT_TRUE(set) << filter << ": " << (set ? "" : set.error().message);
        ds.setFiltered(true);
        std::vector<std::string> out;
        // Empty settings are passed because only ARQUIVO text is read.
        for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.asText("ARQUIVO", {}));
        return out;
    }

    ClientDataSet ds;
};

using Names = std::vector<std::string>;

TEST_F(CatalogueFilter, FixedFilterKeepsUpdaterFilesAndBetasOut) {
    // Comparison is case-sensitive: a capital letter escapes the exclusions.
    EXPECT_EQ(names(catalogueFilter("")),
              (Names{"tavo9.exe", "Beta7z.dll", "Download.exe", "folha.exe", "folha_mg.exe", "minusculo.exe",
                     "o'brien.dll", "sem_estado.exe"}));
    EXPECT_EQ(names(catalogueFilter("TODOS")), names(catalogueFilter("")));
}

TEST_F(CatalogueFilter, StatePart) {
    // Rows with state XX always pass, along with rows whose state equals the setting; a null state
    // never passes.
    EXPECT_EQ(names(catalogueFilter("SP")), (Names{"tavo9.exe", "Beta7z.dll", "Download.exe", "folha.exe", "o'brien.dll"}));
    // Any other text, lower case "todos" included, is a state code.
    EXPECT_EQ(names(catalogueFilter("sp")), (Names{"tavo9.exe", "Beta7z.dll", "Download.exe", "minusculo.exe"}));
    EXPECT_EQ(names(catalogueFilter("todos")), (Names{"tavo9.exe", "Beta7z.dll", "Download.exe"}));
    // stateFilter alone leaves out the name exclusions, so all XX rows come back, plus MG.
    EXPECT_EQ(names(stateFilter("MG")), (Names{"tavo9.exe", "Beta7z.dll", "beta_novo.exe", "beta7z.dll",
                                               "download.exe", "Download.exe", "download_pluguin.exe", "7z.dll",
                                               "7za.dll", "folha_mg.exe"}));
    EXPECT_EQ(stateFilter("TODOS"), "");
}

TEST_F(CatalogueFilter, SettingTextCannotChangeTheExpression) {
    // A state setting written to break out of its quotes stays one value.
    EXPECT_EQ(names(catalogueFilter("SP') OR (ARQUIVO <> '")), (Names{"tavo9.exe", "Beta7z.dll", "Download.exe"}));
    EXPECT_EQ(names("ARQUIVO = " + quoteFilterText("o'brien.dll")), (Names{"o'brien.dll"}));
    // Each single quote is doubled and the result is wrapped in quotes.
    EXPECT_EQ(quoteFilterText("a'b''c"), "'a''b''''c'");
}

TEST_F(CatalogueFilter, Expressions) {
    struct Case {
        const char* filter;
        Names expected;
    };
    const std::vector<Case> cases{
        {" ARQUIVO = 'download_pluguin.exe' ", {"download_pluguin.exe"}},
        {"ARQUIVO = 'folha*'", {"folha.exe", "folha_mg.exe"}},
        {"ARQUIVO = 'Folha*'", {}},
        {"ARQUIVO <> '*' ", {}},  // every text begins with nothing
        {"NOT (ARQUIVO <> '7z*') AND ESTADO = 'XX'", {"7z.dll", "7za.dll"}},
        {"ESTADO = 'SP' OR ESTADO = 'MG' AND ARQUIVO = 'nada'", {"folha.exe", "o'brien.dll"}},  // AND binds tighter
        {"(ESTADO = 'SP' OR ESTADO = 'MG') AND ARQUIVO = 'folha_mg.exe'", {"folha_mg.exe"}},
        {"ESTADO IS NULL", {"sem_estado.exe"}},
        {"ESTADO <> 'XX' AND ESTADO IS NOT NULL", {"folha.exe", "folha_mg.exe", "minusculo.exe", "o'brien.dll"}},
        {"VERSAO < 100 AND VERSAO >= 1", {"sem_estado.exe"}},
        {"VERSAO = '1'", {"sem_estado.exe"}},
        {"DATA > '04/01/2024' AND ARQUIVO = 'tavo9.exe'", {"tavo9.exe"}},
        {"DATA > '05/01/2024'", {}},
        {"arquivo = 'tavo9.exe' and not estado = 'SP'", {"tavo9.exe"}},  // names and words ignore case
        {"[ARQUIVO] = 'tavo9.exe'", {"tavo9.exe"}},
        {"'tavo9.exe' = ARQUIVO", {"tavo9.exe"}},
    };
    // The case text is printed on failure to show which expression went wrong.
    for (const auto& c : cases) EXPECT_EQ(names(c.filter), c.expected) << c.filter;
}

TEST_F(CatalogueFilter, SyntaxErrorsAreErrorsNotMatchAll) {
    ASSERT_TRUE(ds.setFilter("ARQUIVO = 'tavo9.exe'"));
    ds.setFiltered(true);
    // Each of these is malformed, names an unknown field, compares across types, or holds an
    // impossible date.
    for (const char* bad : {"ARQUIVO = ", "(ARQUIVO = 'x'", "ARQUIVO == 'x'", "ARQUIVO = 'x", "NOME = 'x'",
                            "ARQUIVO 'x'", "VERSAO = 'abc'", "ARQUIVO = 12", "ARQUIVO = 'a' AND", "ARQUIVO = \"x\"",
                            "ARQUIVO = 'a' OR OR ESTADO = 'b'", "DATA = '31/02/2024'", "ESTADO IS 'x'", ")"}) {
        auto r = ds.setFilter(bad);
        ASSERT_FALSE(r) << bad;
        // The error message must quote the expression that was refused.
        EXPECT_NE(r.error().message.find(bad), std::string::npos) << r.error().message;
    }
    // The filter that was in force stays in force.
    EXPECT_EQ(ds.recordCount(), 1u);
    EXPECT_EQ(ds.filter(), "ARQUIVO = 'tavo9.exe'");
    // Switched off, every row is back.
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 14u);
}

// Found by fuzzing: a hundred thousand "(" ran the parser's stack out. Deep
// nesting and endless chains are refused; what a person writes still works.
TEST_F(CatalogueFilter, HostileDepthIsAnErrorNotACrash) {
    auto repeat = [](std::string_view piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    const std::string cmp = "ARQUIVO = 'tavo9.exe'";
    struct Case {
        std::string expression;
        bool accepted;
    };
    // The accepted depths lie between these counts: 50 brackets pass and 201 fail, 40 NOTs pass
    // and 100000 fail, and 501 comparisons joined by OR pass while 1002 joined by AND fail.
    const Case cases[] = {
        {repeat("(", 100000), false},
        {repeat("NOT ", 100000) + cmp, false},
        {repeat("(", 201) + cmp + repeat(")", 201), false},
        {repeat(cmp + " AND ", 1001) + cmp, false},
        {repeat("(", 50) + cmp + repeat(")", 50), true},
        {repeat("NOT NOT ", 20) + cmp, true},
        {repeat(cmp + " OR ", 500) + cmp, true},
    };
    for (const Case& c : cases) {
        auto r = ds.setFilter(c.expression);
        // Only the first 60 characters are printed so that a failure message stays readable.
        EXPECT_EQ(static_cast<bool>(r), c.accepted) << c.expression.substr(0, 60);
    }
}

}  // namespace
}  // namespace tavo
