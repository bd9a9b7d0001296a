/*
 * Checks ClientDataSet, which parses a DATAPACKET into typed fields and rows with a cursor (first,
 * next, eof). loadCatalogue reads a file and checks it against catalogueFields, while
 * loadFromBytes takes an optional expected field list. Values are read at the cursor, either as
 * text through FormatSettings or as day fractions, and missing attributes read as null.
 */
#include "dataset/client_data_set.hpp"

#include <gtest/gtest.h>

#include "dataset/catalogue_fixture.hpp"
#include "dataset/catalogue.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

using test::cataloguePacket;
using test::catalogueRow;

// Only the defaults are used, so the expected texts below depend on them.
FormatSettings brazilian() {
    FormatSettings fs;  // "dd/mm/yyyy", "hh:nn:ss", ',' decimal
    return fs;
}

TEST(ClientDataSet, LoadsWindows1252PacketWithoutDeclaration) {
    // Written on Windows: no declaration, accents as single Windows-1252 bytes,
    // a midnight date-time without its time part, a missing upload date.
    const std::string packet = cataloguePacket({
        "ARQUIVO=\"tavo9.exe\" DESCRICAO=\"Contabilidade P\xFA\x62lica \x96 Balan\xE7o\" VERSAO=\"9200012\" "
        "VERSAOSTR=\"9.2.0.12\" DATA=\"20240105\" HORA=\"10:00:00000\" TAMANHO=\"1536.5\" ESTADO=\"XX\" "
        "USUARIO=\"jo\xE3o\" DATAHORAUPLOAD=\"20240106\"",
        "ARQUIVO=\"tavo9.chm\" DESCRICAO=\"Ajuda\" VERSAOSTR=\"\" DATA=\"20231231\" HORA=\"23:59:59999\" "
        "TAMANHO=\"12\" ESTADO=\"SP\" USUARIO=\"x\"",
    });
    test::TempDir dir;
    test::writeFile(dir / "VERSAO.XML", packet);
    auto ds = loadCatalogue(dir / "VERSAO.XML");
    ASSERT_TRUE(ds) << ds.error().message;
    ASSERT_EQ(ds->recordCount(), 2u);
    const auto fs = brazilian();

    // The cursor is set to the first row before any value is read.
    ds->first();
    EXPECT_EQ(ds->asText("DESCRICAO", fs), "Contabilidade Pública – Balanço");
    EXPECT_EQ(ds->asText("USUARIO", fs), "joão");
    EXPECT_EQ(ds->asText("VERSAO", fs), "9200012");
    // An r8 value is printed with the settings' ',' decimal mark.
    EXPECT_EQ(ds->asText("TAMANHO", fs), "1536,5");
    EXPECT_EQ(ds->asText("DATA", fs), "05/01/2024");
    EXPECT_EQ(ds->asText("HORA", fs), "10:00:00");
    // A date-time written without its time part is midnight, so only the date is shown.
    EXPECT_EQ(ds->asText("DATAHORAUPLOAD", fs), "06/01/2024");
    EXPECT_DOUBLE_EQ(ds->asDateTime("DATAHORAUPLOAD"), toDayFraction({2024, 1, 6}));

    ds->next();
    // Missing attributes are null: empty text, a zero date-time.
    EXPECT_TRUE(ds->isNull("VERSAO"));
    EXPECT_EQ(ds->asText("VERSAO", fs), "");
    EXPECT_EQ(ds->asDateTime("DATAHORAUPLOAD"), 0.0);
    EXPECT_EQ(ds->asText("HORA", fs), "23:59:59");
    // Text drops the milliseconds, but the day fraction keeps them: 23:59:59.999 is 86399.999
    // seconds out of 86400.
    EXPECT_NEAR(ds->asDateTime("HORA"), (86400 - 0.001) / 86400.0, 1e-9);
    // A present but empty text attribute is an empty text, not null.
    EXPECT_FALSE(ds->isNull("VERSAOSTR"));
    ds->next();
    EXPECT_TRUE(ds->eof());
    // Reading at eof is an error, not an empty value.
    EXPECT_THROW((void)ds->asText("ARQUIVO", fs), DataSetError);
}

TEST(ClientDataSet, HonoursTheDeclaredEncoding) {
    struct Case {
        const char* name;
        std::string prolog;
        std::string description;  // bytes as written
    };
    const std::vector<Case> cases{
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "Balan\xC3\xA7o"},
        {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "Balan\xE7o"},
        {"iso-8859-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?>", "Balan\xE7o"},
        {"utf-8 without declaration", "", "Balan\xC3\xA7o"},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF", "Balan\xC3\xA7o"},
    };
    for (const auto& c : cases) {
        auto ds = ClientDataSet::loadFromBytes(cataloguePacket({catalogueRow("a.exe", c.description, "XX")}, c.prolog),
                                               catalogueFields());
        ASSERT_TRUE(ds) << c.name << ": " << ds.error().message;
        EXPECT_EQ(ds->asText("DESCRICAO", brazilian()), "Balanço") << c.name;
    }
    // A declaration that lies about UTF-8, or an encoding nobody writes here, fails.
    EXPECT_FALSE(ClientDataSet::loadFromBytes(
        cataloguePacket({catalogueRow("a.exe", "Balan\xE7o", "XX")}, "<?xml version=\"1.0\" encoding=\"utf-8\"?>")));
    auto odd = ClientDataSet::loadFromBytes(
        cataloguePacket({catalogueRow("a.exe", "x", "XX")}, "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?>"));
    ASSERT_FALSE(odd);
    // The error names the declared encoding in lower case, even though the packet wrote it in
    // capitals.
    EXPECT_NE(odd.error().message.find("ebcdic-us"), std::string::npos);
}

TEST(ClientDataSet, ToleratesOtherFieldTypesAndAnEmptyRowData) {
    const std::string richer = R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)" +
                               std::string(R"(<FIELD attrname="ID" fieldtype="i4"/>)"
                                           R"(<FIELD attrname="ATIVO" fieldtype="boolean"/>)"
                                           R"(<FIELD attrname="VALOR" fieldtype="fixed" DECIMALS="2" WIDTH="15"/>)"
                                           R"(<FIELD attrname="OBS" fieldtype="bin.hex" SUBTYPE="Text"/>)"
                                           R"(<FIELD attrname="NOME" fieldtype="string.uni" WIDTH="20"/>)"
                                           R"(<FIELD attrname="QUANDO" fieldtype="SQLdateTime"/>)"
                                           R"(<FIELD attrname="GEOM" fieldtype="nested"/>)"
                                           R"(</FIELDS><PARAMS CHANGE_LOG="1 0 4"/></METADATA><ROWDATA>)");
    // No expected schema is given here, so any column set is taken as declared.
    auto empty = ClientDataSet::loadFromBytes(richer + "</ROWDATA></DATAPACKET>");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(empty->eof());
    // All seven declared fields are counted, including the nested one.
    EXPECT_EQ(empty->fields().size(), 7u);

    auto one = ClientDataSet::loadFromBytes(
        richer +
        R"(<ROW RowState="4" ID="-42" ATIVO="TRUE" VALOR="1234.50" OBS="linha 1&#013;&#010;linha 2" NOME="Zé" QUANDO="20240229T13:45:07001"/>)"
        "</ROWDATA></DATAPACKET>");
    ASSERT_TRUE(one) << one.error().message;
    const auto fs = brazilian();
    EXPECT_EQ(one->asText("ID", fs), "-42");
    // A Boolean prints as "True"; a fixed value prints in general number form, so "1234.50"
    // becomes "1234,5".
    EXPECT_EQ(one->asText("ATIVO", fs), "True");
    EXPECT_EQ(one->asText("VALOR", fs), "1234,5");
    EXPECT_EQ(one->asText("OBS", fs), "linha 1\r\nlinha 2");
    EXPECT_EQ(one->asText("QUANDO", fs), "29/02/2024 13:45:07");
    EXPECT_TRUE(one->isNull("GEOM"));
}

TEST(ClientDataSet, RejectsPacketsThatAreNotTheCatalogue) {
    struct Case {
        const char* name;
        std::string packet;
        const char* mustMention;
    };
    std::string noUpload = cataloguePacket({});
    // Removes the DATAHORAUPLOAD field definition so that the schema check fails on that one
    // column.
    noUpload = noUpload.replace(noUpload.find(R"(<FIELD attrname="DATAHORAUPLOAD")"),
                                std::string(R"(<FIELD attrname="DATAHORAUPLOAD" fieldtype="dateTime"/>)").size(), "");
    const std::vector<Case> cases{
        {"a column missing", noUpload, "DATAHORAUPLOAD"},
        {"a column of another type",
         std::string(R"(<DATAPACKET Version="2.0">)") + test::catalogueMetadata("string") + "<ROWDATA/></DATAPACKET>",
         "VERSAO"},
        {"a value of the wrong form", cataloguePacket({R"(ARQUIVO="a" DATA="2024-01-05")"}), "DATA"},
        {"a time without seconds", cataloguePacket({R"(ARQUIVO="a" HORA="10:00")"}), "HORA"},
        {"an impossible date", cataloguePacket({R"(ARQUIVO="a" DATAHORAUPLOAD="20230229T10:00:00000")"}),
         "DATAHORAUPLOAD"},
        {"a number that is not one", cataloguePacket({R"(ARQUIVO="a" VERSAO="8.1.0.1")"}), "VERSAO"},
        {"not XML", "this is not a packet", "XML"},
        {"another XML document", "<html><body/></html>", "DATAPACKET"},
    };
    for (const auto& c : cases) {
        auto ds = ClientDataSet::loadFromBytes(c.packet, catalogueFields());
        ASSERT_FALSE(ds) << c.name;
        EXPECT_NE(ds.error().message.find(c.mustMention), std::string::npos) << c.name << ": " << ds.error().message;
    }
    auto missing = loadCatalogue("/nonexistent/VERSAO.XML");
    ASSERT_FALSE(missing);
    // A failed file load names the path in its message.
    EXPECT_NE(missing.error().message.find("/nonexistent/VERSAO.XML"), std::string::npos);
}

TEST(ClientDataSet, OrdersLocatesAndWalks) {
    auto ds = ClientDataSet::loadFromBytes(cataloguePacket({
                                               catalogueRow("c.exe", "contabilidade", "XX"),
                                               catalogueRow("a.exe", "Almoxarifado", "XX"),
                                               catalogueRow("B.exe", "Balancete", "SP"),
                                               catalogueRow("b.exe", "balancete", "SP"),
                                           }),
                                           catalogueFields());
    ASSERT_TRUE(ds);
    // Rows are now walked in DESCRICAO order rather than packet order.
    ASSERT_TRUE(ds->setIndexFieldName("DESCRICAO"));
    std::vector<std::string> order;
    for (ds->first(); !ds->eof(); ds->next()) order.push_back(ds->asText("ARQUIVO", {}));
    EXPECT_EQ(order, (std::vector<std::string>{"a.exe", "B.exe", "b.exe", "c.exe"}));

    // Locate is exact: a capital letter is another name.
    EXPECT_TRUE(ds->locate("ARQUIVO", "b.exe"));
    EXPECT_EQ(ds->asText("DESCRICAO", {}), "balancete");
    // After a failed locate, the cursor stays on the row it was on.
    EXPECT_FALSE(ds->locate("ARQUIVO", "C.EXE"));
    EXPECT_EQ(ds->asText("ARQUIVO", {}), "b.exe");  // cursor stays
    // A numeric field can be located by its text; every row has VERSAO 8100123.
    EXPECT_TRUE(ds->locate("VERSAO", "8100123"));

    // An unknown index field is refused, and the earlier order stays in force.
    EXPECT_FALSE(ds->setIndexFieldName("NOPE"));
    EXPECT_THROW((void)ds->value("NOPE"), DataSetError);
    // An empty name restores packet order, so "c.exe" is first again.
    ASSERT_TRUE(ds->setIndexFieldName(""));
    ds->first();
    EXPECT_EQ(ds->asText("ARQUIVO", {}), "c.exe");
}

TEST(ClientDataSet, GeneralNumberFormat) {
    struct Case {
        double v;
        const char* text;
    };
    // The value 0.1 + 0.2 must print as "0,3", so the output is rounded before trailing digits
    // appear; 1e20 switches to exponent form with a capital E; negative zero prints "0".
    for (const auto& c : std::vector<Case>{{92000, "92000"},
                                           {0.5, "0,5"},
                                           {-1536.25, "-1536,25"},
                                           {81000123456789.0, "81000123456789"},
                                           {1e20, "1E20"},
                                           {1.5e-7, "1,5E-7"},
                                           {0.1 + 0.2, "0,3"},
                                           {-0.0, "0"}})
        EXPECT_EQ(formatGeneralNumber(c.v, ','), c.text) << c.v;
}

}  // namespace
}  // namespace tavo
