// The update archive against a real Firebird: the same tests run on the test
// server (over TCP) and on the embedded engine, one program each (see
// archive_engine.hpp).
#include "update/update_archive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "archive_engine.hpp"
#include "platform/pe_builder.hpp"
#include "tabexe/tabexe_fixture.hpp"

namespace tavo {
namespace {

// Deterministic filler: the same seed always gives the same bytes. Words come from mt19937_64 in
// 8-byte steps, so when n is not a multiple of 8 the last n % 8 bytes stay zero (300000 and 1000
// both divide evenly).
std::string randomBytes(std::size_t n, std::uint64_t seed) {
    std::string b(n, '\0');
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = rng();
        std::memcpy(b.data() + i, &v, 8);
    }
    return b;
}

std::string pe(std::array<std::uint16_t, 4> version) {
    test::PeSpec spec;
    spec.fileVersion = version;
    return test::buildPe(spec);
}

// One catalogue row as the download loop passes it.
struct Entrada {
    std::string arquivo;
    // The catalogue's version as number text, compared numerically with the local file's version,
    // which is 81012 for a {8, 1, 0, 12} image.
    std::string versao = "81012";
    std::string descricao = "Módulo de contabilização";
    // Day first: read back as 1 March 2024, not 3 January.
    std::string data = "01/03/2024";
    std::string hora = "14:30:05";
    // Decimal comma: stored as the double 1234.5 because SetUp sets the comma as decimal
    // separator.
    std::string tamanho = "1234,5";
    std::string estado = "A";
    std::string usuario = "joão";
    // Passed as a day fraction and read back as the timestamp 2024-03-01 14:31:02.
    double dataHoraUpload = toDayFraction(DateTime{2024, 3, 1, 14, 31, 2, 0});
};

// What one call did: its result, or the message of what it threw.
struct Outcome {
    // The boolean gravaArquivosTabEXE returned; left false when it threw.
    bool result = false;
    bool threw = false;
    std::string error;
};

// An archived row, the blob as its length.
struct Linha {
    std::int64_t codigo;
    std::string arquivo, descricao, versao, versaoStr, nomeArqSalvo, extArqSalvo;
    // OCTET_LENGTH of ARQUIVOSALVO, so a 50 MiB blob is checked by size without being fetched.
    std::int64_t tamanhoSalvo;
};

class UpdateArchive : public ::testing::Test {
protected:
    // archiveEngine must run first: it fills server, which TabExeInstall needs to reach the
    // engine. The log is cleared after connecting so a test that expects an empty log sees only
    // what grava wrote.
    void SetUp() override {
        const auto& e = test::archiveEngine(server);
        inst = std::make_unique<test::TabExeInstall>(e, server);
        auto r = inst->tab->abreConexaoTabEXE();
        ASSERT_TRUE(r) << r.error().message << "\n" << inst->logText();
        ASSERT_TRUE(inst->tab->Connected()) << inst->logText();
        ASSERT_TRUE(inst->conexaoOK);
        inst->log.clear();
        format.decimalSeparator = ',';
    }
    std::string local(const std::string& name) const { return folder / name; }
    Outcome grava(const Entrada& e, const std::string& caminho = {}) {
        UpdateArchiveContext ctx{*inst->tab, inst->log, inst->conexaoOK, erros, format};
        Outcome o;
        try {
            o.result = gravaArquivosTabEXE(ctx, caminho.empty() ? local(e.arquivo) : caminho, e.arquivo, e.descricao,
                                           e.versao, "8.1.0.12", e.data, e.hora, e.tamanho, e.estado, e.usuario,
                                           e.dataHoraUpload);
        } catch (const std::runtime_error& x) {
            o.threw = true;
            o.error = x.what();
        }
        return o;
    }
    // An ASSERT in a void helper only leaves the helper, so a failed seed statement still lets the
    // test go on and fail later.
    void sql(const std::string& statement) {
        auto r = inst->tab->connection()->execute(statement);
        ASSERT_TRUE(r) << statement << ": " << r.error().message;
    }
    // Ordered by CODIGO so l[0] is the lowest code and l.back() the newest row; a failed query
    // throws so the test stops instead of comparing an empty list.
    std::vector<Linha> linhas() {
        auto r = inst->tab->cdsBusca(
            "SELECT CODIGO, ARQUIVO, DESCRICAO, VERSAO, VERSAOSTR, NOMEARQSALVO, EXTARQSALVO, "
            "OCTET_LENGTH(ARQUIVOSALVO) FROM ATUALIZACAO ORDER BY CODIGO");
        if (!r) throw std::runtime_error(r.error().message);
        std::vector<Linha> out;
        for (const auto& v : r->rows) {
            out.push_back({v[0].integer, v[1].asText(), v[2].asText(), v[3].asText(), v[4].asText(), v[5].asText(),
                           v[6].asText(), v[7].integer});
        }
        return out;
    }
    std::string blob(std::int64_t codigo) {
        auto r = inst->tab->cdsBusca("SELECT ARQUIVOSALVO FROM ATUALIZACAO WHERE CODIGO = ?",
                                     {fb::Value::ofInt(codigo)});
        if (!r || r->empty()) throw std::runtime_error("no row " + std::to_string(codigo));
        return r->rows[0][0].bytes;
    }

    std::string server;
    std::unique_ptr<test::TabExeInstall> inst;
    test::TempDir folder;  // the program folder the catalogue's files are in
    // Starts at -1 so EXPECT_EQ(erros, 0) can pass only if the archive code wrote the counter.
    int erros = -1;
    FormatSettings format;
};

TEST_F(UpdateArchive, EmptyTableGivesCodesOneAndTwoWithTheCatalogueFacts) {
    const std::string a = pe({8, 1, 0, 12});
    test::writeFile(local("CONTAB.EXE"), a);
    test::writeFile(local("folha.dll"), pe({2, 0, 3, 4}));

    EXPECT_TRUE(grava({.arquivo = "CONTAB.EXE"}).result) << inst->logText();
    EXPECT_TRUE(grava({.arquivo = "folha.dll", .versao = "2034"}).result) << inst->logText();
    EXPECT_EQ(erros, 0);

    const auto l = linhas();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].codigo, 1);
    EXPECT_EQ(l[1].codigo, 2);
    EXPECT_EQ(l[0].arquivo, "CONTAB.EXE");
    EXPECT_EQ(l[0].descricao, "Módulo de contabilização");
    EXPECT_EQ(l[0].versao, "81012");
    EXPECT_EQ(l[0].versaoStr, "8.1.0.12");
    // The stored name is split into base name and extension, each kept in its own column.
    EXPECT_EQ(l[0].nomeArqSalvo, "CONTAB");
    EXPECT_EQ(l[0].extArqSalvo, ".EXE");
    EXPECT_EQ(blob(1), a);
    EXPECT_EQ(l[1].versao, "2034");
    // The extension keeps the case it had in the catalogue name.
    EXPECT_EQ(l[1].extArqSalvo, ".dll");

    // Day first, as the short date format writes it; the decimal comma.
    auto r = inst->tab->cdsBusca(
        "SELECT DATA, HORA, TAMANHO, ESTADO, USUARIO, DATAHORAUPLOAD FROM ATUALIZACAO WHERE CODIGO = 1");
    ASSERT_TRUE(r) << r.error().message;
    const auto& v = r->rows.at(0);
    // "01/03/2024" read day first, giving 1 March.
    EXPECT_EQ(v[0], fb::Value::ofDate(2024, 3, 1));
    EXPECT_EQ(v[1], fb::Value::ofTime(14, 30, 5));
    EXPECT_EQ(v[2], fb::Value::ofDouble(1234.5));
    EXPECT_EQ(v[3].asText(), "A");
    EXPECT_EQ(v[4].asText(), "joão");
    EXPECT_EQ(v[5], fb::Value::ofTimestamp(DateTime{2024, 3, 1, 14, 31, 2, 0}));
    // A successful run writes nothing to the log.
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
    EXPECT_FALSE(inst->log.hasFailure());
}

TEST_F(UpdateArchive, TheCatalogueVersionDecidesWhetherTheRowIsWrittenAgain) {
    test::writeFile(local("CONTAB.EXE"), pe({8, 1, 0, 12}));
    ASSERT_TRUE(grava({.arquivo = "CONTAB.EXE", .descricao = "primeira"}).result);

    struct Case {
        const char* name;
        const char* versao;  // the catalogue's, against the archived 81012
        bool result;
        bool rewritten;
    };
    // "81012,0" and " 81012 " parse to 81012 and count as the same version, so the row is skipped
    // and the call returns false. Any difference rewrites, newer or older: after "newer" the
    // stored version is still 81012, so "older" (81011) differs as well.
    for (const Case& c : {Case{"same", "81012", false, false},
                          Case{"same_with_decimal_comma", "81012,0", false, false},
                          Case{"padded", " 81012 ", false, false},
                          Case{"newer", "81013", true, true},
                          Case{"older", "81011", true, true}}) {
        // A fresh description per case shows whether this call rewrote the row.
        const std::string descricao = std::string("case ") + c.name;
        const auto o = grava({.arquivo = "CONTAB.EXE", .versao = c.versao, .descricao = descricao});
        ASSERT_FALSE(o.threw) << c.name << ": " << o.error;
        EXPECT_EQ(o.result, c.result) << c.name;
        const auto l = linhas();
        // A rewrite replaces the row in place: still one row, still code 1.
        ASSERT_EQ(l.size(), 1u) << c.name;
        EXPECT_EQ(l[0].codigo, 1) << c.name;
        // The stored version is the local file's, whatever the catalogue says.
        EXPECT_EQ(l[0].versao, "81012") << c.name;
        EXPECT_EQ(l[0].descricao == descricao, c.rewritten) << c.name << ": " << l[0].descricao;
    }
    // A version that is no number with the machine's separator.
    const auto o = grava({.arquivo = "CONTAB.EXE", .versao = "8.1.0.12"});
    // The catalogue text is not a number with a comma separator, so the call throws and names the
    // text it could not read.
    EXPECT_TRUE(o.threw);
    EXPECT_NE(o.error.find("8.1.0.12"), std::string::npos) << o.error;
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

TEST_F(UpdateArchive, FileWithoutVersionIsFoundButNoRowIsWritten) {
    test::PeSpec noVersion;
    noVersion.withVersion = false;
    test::writeFile(local("SEMVERSAO.EXE"), test::buildPe(noVersion));
    test::writeFile(local("LEIAME.TXT"), "texto");
    test::writeFile(local("ZERO.EXE"), pe({0, 0, 0, 0}));
    for (const char* name : {"SEMVERSAO.EXE", "LEIAME.TXT", "ZERO.EXE"}) {
        const auto o = grava({.arquivo = name});
        EXPECT_TRUE(o.result) << name << (o.threw ? ": " + o.error : "");
    }
    EXPECT_TRUE(linhas().empty());
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

TEST_F(UpdateArchive, DuplicateNamesOrNoVersionEmptyTheTableFirst) {
    test::writeFile(local("NOVO.EXE"), pe({1, 2, 3, 4}));
    struct Case {
        const char* name;
        std::vector<std::string> seed;
        std::int64_t codigoNovo;  // 1 when the table was emptied first
    };
    const std::string ok = "INSERT INTO ATUALIZACAO (CODIGO, ARQUIVO, VERSAO) VALUES ";
    // Each case seeds a table and archives NOVO.EXE. Two rows named alike, or a NULL, empty, blank
    // or zero VERSAO, make the code clear the table, so NOVO.EXE gets code 1. Healthy rows 5 and 9
    // stay, and the new row takes 9 + 1 = 10.
    for (const Case& c : {Case{"two_rows_one_name", {ok + "(5, 'A.EXE', '11')", ok + "(6, 'A.EXE', '12')"}, 1},
                          Case{"versao_null", {ok + "(5, 'A.EXE', NULL)"}, 1},
                          Case{"versao_empty", {ok + "(5, 'A.EXE', '')"}, 1},
                          Case{"versao_blank", {ok + "(5, 'A.EXE', '   ')"}, 1},
                          Case{"versao_zero", {ok + "(5, 'A.EXE', '0')"}, 1},
                          Case{"healthy_rows_are_kept", {ok + "(5, 'A.EXE', '11')", ok + "(9, 'B.EXE', '12')"}, 10}}) {
        // Starts each case from an empty table so earlier cases leave nothing behind.
        sql("DELETE FROM ATUALIZACAO");
        for (const auto& s : c.seed) sql(s);
        const auto o = grava({.arquivo = "NOVO.EXE", .versao = "1234"});
        ASSERT_FALSE(o.threw) << c.name << ": " << o.error;
        EXPECT_TRUE(o.result) << c.name;
        const auto l = linhas();
        ASSERT_FALSE(l.empty()) << c.name;
        EXPECT_EQ(l.back().arquivo, "NOVO.EXE") << c.name;
        EXPECT_EQ(l.back().codigo, c.codigoNovo) << c.name;
        // Emptied: only the new row. Kept: the two seeded rows plus the new one, 3 in all.
        EXPECT_EQ(l.size(), c.codigoNovo == 1 ? 1u : c.seed.size() + 1) << c.name;
    }
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

TEST_F(UpdateArchive, PackageBesideTheExecutableIsStoredWithTheExecutablesVersion) {
    const std::string package = randomBytes(300000, 7);
    test::writeFile(local("CONTAB.EXE"), pe({8, 1, 0, 12}));
    test::writeFile(local("CONTAB.zip"), package);
    // With CONTAB.zip beside CONTAB.EXE, the package's bytes are stored, while the version is read
    // from the executable.
    ASSERT_TRUE(grava({.arquivo = "CONTAB.EXE"}).result) << inst->logText();
    const auto l = linhas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].nomeArqSalvo, "CONTAB");
    EXPECT_EQ(l[0].extArqSalvo, ".zip");
    EXPECT_EQ(l[0].versao, "81012");
    EXPECT_EQ(l[0].versaoStr, "8.1.0.12");
    EXPECT_EQ(blob(1), package);

    // The download loop names packages in lower case: a catalogue name in
    // capitals still finds its package.
    const std::string lower = randomBytes(1000, 9);
    test::writeFile(local("FOLHA.EXE"), pe({8, 1, 0, 12}));
    test::writeFile(local("folha.zip"), lower);
    ASSERT_TRUE(grava({.arquivo = "FOLHA.EXE"}).result) << inst->logText();
    ASSERT_EQ(linhas().size(), 2u);
    EXPECT_EQ(linhas()[1].extArqSalvo, ".zip");
    EXPECT_EQ(blob(2), lower);
}

// Already archived rows AXB.EXE and A12B.EXE sit where the LIKE wildcards '_' and '%' in later
// names would find them.
TEST_F(UpdateArchive, WildcardsInANameMatchOnlyTheirOwnRow) {
    // As long as ARQUIVO allows, every character a wildcard: its escaped
    // pattern is longer than the column.
    const std::string longo = std::string(46, '_') + ".EXE";
    for (const std::string& name : {std::string("AXB.EXE"), std::string("A12B.EXE"), std::string("A_B.EXE"),
                                    std::string("A%B.EXE"), longo, std::string("CONTÁBIL.EXE"),
                                    std::string("axb.exe"), std::string("a_b.exe"), std::string("contábil.exe")}) {
        test::writeFile(local(name), pe({8, 1, 0, 12}));
    }
    // Already archived in the catalogue's version: a name whose wildcards
    // matched one of these would be taken for it and skipped, or overwrite it.
    ASSERT_TRUE(grava({.arquivo = "AXB.EXE", .descricao = "axb"}).result);
    ASSERT_TRUE(grava({.arquivo = "A12B.EXE", .descricao = "a12b"}).result);

    struct Case {
        std::string arquivo;
        bool result;
        std::size_t rows;
    };
    // A_B.EXE and A%B.EXE each add a row (3, then 4), so neither was taken for AXB.EXE or
    // A12B.EXE. A lower-case name finds the row of the same name in capitals, at the same version,
    // and is skipped with false. The long name is added once and skipped the second time, and an
    // accented letter in another case counts as the same file.
    for (const Case& c : {Case{"A_B.EXE", true, 3}, Case{"A%B.EXE", true, 4},
                          // Letter case does not make another file.
                          Case{"axb.exe", false, 4}, Case{"a_b.exe", false, 4}, Case{longo, true, 5},
                          Case{longo, false, 5}, Case{"CONTÁBIL.EXE", true, 6}, Case{"contábil.exe", false, 6}}) {
        const auto o = grava({.arquivo = c.arquivo, .descricao = c.arquivo});
        ASSERT_FALSE(o.threw) << c.arquivo << ": " << o.error;
        EXPECT_EQ(o.result, c.result) << c.arquivo;
        EXPECT_EQ(linhas().size(), c.rows) << c.arquivo;
    }
    const auto l = linhas();
    ASSERT_EQ(l.size(), 6u);
    // The first two descriptions are unchanged, so no later name overwrote them.
    EXPECT_EQ(l[0].descricao, "axb");
    EXPECT_EQ(l[1].descricao, "a12b");
    EXPECT_EQ(l[2].arquivo, "A_B.EXE");
    EXPECT_EQ(l[3].arquivo, "A%B.EXE");
}

TEST_F(UpdateArchive, NothingIsArchivedForAMissingFileOrAClosedArchive) {
    // No file in the program folder: false, and no row.
    EXPECT_FALSE(grava({.arquivo = "FALTA.EXE"}).result);

    test::writeFile(local("CONTAB.EXE"), pe({8, 1, 0, 12}));
    // With conexaoOK false the call returns false without archiving an existing file.
    inst->conexaoOK = false;  // CONFIG says the workstations update through the share
    EXPECT_FALSE(grava({.arquivo = "CONTAB.EXE"}).result);

    EXPECT_TRUE(linhas().empty());
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

TEST_F(UpdateArchive, FiftyMiBPackageIsStoredByteIdentical) {
    const std::string package = randomBytes(50u << 20, 50);
    test::writeFile(local("GRANDE.EXE"), pe({3, 0, 0, 1}));
    test::writeFile(local("GRANDE.zip"), package);
    ASSERT_TRUE(grava({.arquivo = "GRANDE.EXE", .versao = "3001"}).result) << inst->logText();
    const auto l = linhas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].tamanhoSalvo, static_cast<std::int64_t>(package.size()));
    // == inside EXPECT_TRUE, because EXPECT_EQ would print both 50 MiB strings on a mismatch.
    EXPECT_TRUE(blob(1) == package);
}

TEST_F(UpdateArchive, WriteFailureIsLoggedAndTheRunGoesOn) {
    test::writeFile(local("CONTAB.EXE"), pe({8, 1, 0, 12}));
    test::writeFile(local("FOLHA.EXE"), pe({2, 0, 0, 1}));
    // ESTADO holds two characters: the insert fails in the write step.
    const auto o = grava({.arquivo = "CONTAB.EXE", .estado = "ABC"});
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_TRUE(o.result);
    EXPECT_TRUE(inst->log.hasFailure());
    const auto& lines = inst->log.lines();
    ASSERT_GE(lines.size(), 4u) << inst->logText();
    // "Erro:" + message + CR CR + "Operação Cancelada!", then the separator.
    EXPECT_EQ(lines[lines.size() - 1], std::string(kSeparatorLine));
    EXPECT_EQ(lines[lines.size() - 2], "Operação Cancelada!");
    EXPECT_EQ(lines[lines.size() - 3], "");
    // One line begins with "Erro:", and the log text carries the engine's truncation message.
    auto erro = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Erro:", 0) == 0; });
    ASSERT_NE(erro, lines.end()) << inst->logText();
    EXPECT_NE(inst->logText().find("truncation"), std::string::npos) << inst->logText();
    EXPECT_TRUE(linhas().empty());

    // The next catalogue entry is archived; the failed one took no code.
    inst->log.clear();
    // With the failed insert gone, the next entry gets code 1, so the failed attempt used up no
    // code.
    EXPECT_TRUE(grava({.arquivo = "FOLHA.EXE", .versao = "2001"}).result);
    const auto l = linhas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].codigo, 1);
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

TEST_F(UpdateArchive, FailedLookUpReachesTheCallerWithTheDatabasesMessage) {
    test::writeFile(local("CONTAB.EXE"), pe({8, 1, 0, 12}));
    // With the table gone, the look-up that comes before any write fails.
    sql("DROP TABLE ATUALIZACAO");
    const auto o = grava({.arquivo = "CONTAB.EXE"});
    EXPECT_TRUE(o.threw);
    EXPECT_NE(o.error.find("ATUALIZACAO"), std::string::npos) << o.error;
    // A read that failed is no failed write: the suite's messages stay out.
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

TEST_F(UpdateArchive, CatalogueTextThatIsNoDateReachesTheCaller) {
    test::writeFile(local("CONTAB.EXE"), pe({8, 1, 0, 12}));
    // An impossible day, an ISO date that is not day first, and plain words: each throws with the
    // offending text in its message, and nothing is written.
    for (const char* data : {"31/02/2024", "2024-03-01", "ontem"}) {
        const auto o = grava({.arquivo = "CONTAB.EXE", .data = data});
        EXPECT_TRUE(o.threw) << data;
        EXPECT_NE(o.error.find(data), std::string::npos) << o.error;
    }
    EXPECT_TRUE(linhas().empty());
}

// With 41 as the highest code, the update record gives -1, 0 and NULL the next code, 42, and keeps
// a positive code such as 7 as it is.
TEST_F(UpdateArchive, UpdateRecordGivesOnlyANewRowTheNextCode) {
    sql("INSERT INTO ATUALIZACAO (CODIGO, ARQUIVO, VERSAO) VALUES (41, 'A.EXE', '1')");
    struct Case {
        fb::Value codigo;
        std::int64_t expected;
    };
    for (const Case& c : {Case{fb::Value::ofInt(-1), 42}, Case{fb::Value::ofInt(0), 42}, Case{fb::Value::null(), 42},
                          Case{fb::Value::ofInt(7), 7}}) {
        AtualizacaoRow row;
        row.CODIGO = c.codigo;
        ASSERT_TRUE(cdsAtualizacaoUpdateRecord(*inst->tab, row));
        EXPECT_EQ(row.CODIGO, fb::Value::ofInt(c.expected)) << c.codigo.asText();
    }
}

// A source that fails part-way: the statement fails with its reason and the
// transaction leaves nothing behind.
TEST_F(UpdateArchive, BlobSourceFailingPartWayFailsTheWrite) {
    // Hands out blocks of 'x' until 200000 bytes have been given, then throws on the next read;
    // the statement's error must carry that text.
    struct Failing : fb::BlobSource {
        std::size_t given = 0;
        std::size_t read(char* buffer, std::size_t max) override {
            if (given >= 200000) throw std::runtime_error("disco removido");
            std::memset(buffer, 'x', max);
            given += max;
            return max;
        }
    };
    auto* c = inst->tab->connection();
    auto r = c->execute("INSERT INTO ATUALIZACAO (CODIGO, ARQUIVOSALVO) VALUES (?, ?)",
                        {fb::Value::ofInt(1), fb::Value::ofBlobSource(std::make_shared<Failing>())});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("disco removido"), std::string::npos) << r.error().message;
    // The failed statement leaves no row behind.
    EXPECT_TRUE(linhas().empty());

    // A source for a column that is no blob is refused before anything runs.
    auto text = c->execute("INSERT INTO ATUALIZACAO (CODIGO, ARQUIVO) VALUES (?, ?)",
                           {fb::Value::ofInt(1), fb::Value::ofBlobSource(std::make_shared<Failing>())});
    EXPECT_FALSE(text);
    EXPECT_TRUE(linhas().empty());
}

}  // namespace
}  // namespace tavo
