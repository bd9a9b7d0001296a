// The session log without a server: its fixed messages, its value rules and
// its behaviour on a connection that is closed and has no database.
#include <gtest/gtest.h>

#include "../platform/pe_builder.hpp"
#include "firebird/script.hpp"
#include "logdb/log_db.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

// GetInstance refuses a null connection, and constructing TLogDB directly throws, so the instance
// has to come from GetInstance.
TEST(LogDBConstruction, FixedMessages) {
    try {
        TLogDB::GetInstance(nullptr);
        FAIL() << "GetInstance without a connection must fail";
    } catch (const ErroLogDB& e) {
        EXPECT_STREQ(e.what(), "Obrigado informar a conexão!!!");
    }
    try {
        TLogDB direct;
        FAIL() << "the direct constructor must fail";
    } catch (const ErroLogDB& e) {
        EXPECT_STREQ(e.what(),
                     "Não use o constructor da classe diretamente, recupere a instância ativa com TLogDB.GetInstance");
    }
}

TEST(LogDBConstruction, ActionNamesInOrder) {
    // The names are listed in enum order. The static_assert keeps this table and
    // kQuantidadeAcoesLogDB the same size.
    const char* names[] = {"INCLUIU", "ALTEROU", "EXCLUIU", "EXECUTOU", "ENTROU",   "SAIU",     "SQL",
                           "ERRO",    "MSG",     "BACKUP",  "IMPLANTA", "REIMPL",   "ACESSO",   "TERMO",
                           "AUTORIZA", "LAYOUT", "INCORPDE", "DESINCDE", "DESINCLE", "TABDEF"};
    static_assert(std::size(names) == kQuantidadeAcoesLogDB);
    for (int i = 0; i < kQuantidadeAcoesLogDB; ++i) {
        EXPECT_EQ(TEnumConverter::nome(static_cast<TAcaoLogDB>(i)), names[i]) << i;
    }
    // A value one past the last action throws ErroLogDB instead of returning a name.
    EXPECT_THROW(TEnumConverter::nome(static_cast<TAcaoLogDB>(20)), ErroLogDB);
}

TEST(LogDBValues, ProgramVersion) {
    test::TempDir dir;
    test::PeSpec spec;
    // A built PE file with a version resource gives its four numbers. A PE file without one, a
    // non-PE file and a missing file all give 0.0.0.0.
    spec.fileVersion = {8, 2, 14, 903};
    test::writeFile(dir / "TAVO8.EXE", test::buildPe(spec));
    spec.withVersion = false;
    test::writeFile(dir / "SEMVERSAO.EXE", test::buildPe(spec));
    test::writeFile(dir / "script.sh", "#!/bin/sh\n");

    EXPECT_EQ(versaoProcesso(dir / "TAVO8.EXE"), "8.2.14.903");
    EXPECT_EQ(versaoProcesso(dir / "SEMVERSAO.EXE"), "0.0.0.0");
    EXPECT_EQ(versaoProcesso(dir / "script.sh"), "0.0.0.0");
    EXPECT_EQ(versaoProcesso(dir / "missing"), "0.0.0.0");
    // This test program is an ELF file: the project's version, four numbers.
    EXPECT_EQ(versaoProcesso(executablePath()), "0.1.0.0");
}

TEST(LogDBValues, ComputerUserAndWeb) {
    // Both parts are trimmed, and the address goes in parentheses only when both are present.
    EXPECT_EQ(descricaoComputador(" srv01 ", " 10.0.0.7 "), "srv01 (10.0.0.7)");
    EXPECT_EQ(descricaoComputador("srv01", ""), "srv01");
    EXPECT_EQ(descricaoComputador("", "10.0.0.7"), "10.0.0.7");
    EXPECT_EQ(descricaoComputador("", ""), "");

    EXPECT_EQ(usuarioSO("maria"), "maria");
    EXPECT_EQ(usuarioSO(std::string(19, 'a')), std::string(19, 'a'));
    // The limit counts characters, not bytes: 20 letters give Unknown, while a 19-character name
    // of 20 bytes passes. An empty name also gives Unknown.
    EXPECT_EQ(usuarioSO(std::string(20, 'a')), "Unknown");
    EXPECT_EQ(usuarioSO("joãozinhodasilvaxyz"), "joãozinhodasilvaxyz");  // 19 characters, 20 bytes
    EXPECT_EQ(usuarioSO(""), "Unknown");

    // A DLL path and a UNC path count as a web session, and a local executable path does not.
    EXPECT_EQ(sessaoWeb("/opt/tavo/TAVO8.EXE"), "N");
    EXPECT_EQ(sessaoWeb("C:\\TAVO\\tavoweb.dll"), "S");
    EXPECT_EQ(sessaoWeb("\\\\servidor\\tavo\\TAVO8.EXE"), "S");
}

TEST(LogDBValues, ExceptTableItems) {
    struct Case {
        std::string list;
        std::vector<std::string> items;
    };
    // Items are split on semicolons and blanks, and empty items are dropped. Double quotes keep a
    // name with blanks together, a doubled quote inside stands for one quote, and an unclosed
    // quote runs to the end.
    const std::vector<Case> cases{
        {"", {}},
        {"A;B", {"A", "B"}},
        {" A ; ;B  C ", {"A", "B", "C"}},
        {"A;\"Minha Tabela\";B", {"A", "Minha Tabela", "B"}},
        {"\"diz \"\"oi\"\"\"", {"diz \"oi\""}},
        {"\"TAB-X\";\"aberta", {"TAB-X", "aberta"}},
    };
    for (const auto& c : cases) EXPECT_EQ(itensTabelas(c.list), c.items) << c.list;
    // Single quotes are doubled, and the result is wrapped in quotes.
    EXPECT_EQ(literalSQL("d'Ávila"), "'d''Ávila'");
}

// A connection with no database: nothing opens it, and the plain statements
// do nothing.
TEST(LogDBClosedConnection, PlainStatementsDoNothing) {
    fb::Session session;
    // Getting the instance does not connect the session.
    auto log = TLogDB::GetInstance(&session);
    EXPECT_FALSE(session.connected());
    // The setters chain by returning the log. Like the blank text below, they leave the session
    // unconnected.
    log->logLigado()->logDesligado()->logNomeUsuarioTAVO("ana")->logCpfUsuarioTAVO("1")->addTabelaIgnoraLog("X");
    log->addTextoLog("   ", 1);  // blank: nothing, not even an attempt to connect
    EXPECT_FALSE(session.connected());
    auto* impl = dynamic_cast<TLogDB*>(log.get());
    ASSERT_NE(impl, nullptr);
    try {
        // Two names against one value: the mismatch is reported with ErroLogDB before anything
        // reaches a database.
        impl->executaSQLParams("SELECT 1 FROM RDB$DATABASE WHERE 1 = :A", {"A", "B"}, {1});
        FAIL();
    } catch (const ErroLogDB& e) {
        EXPECT_STREQ(e.what(), "Quantidade de parametros e valores diferente.");
    }
}

}  // namespace
}  // namespace tavo
