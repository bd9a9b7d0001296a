/*
 * Checks the run-log messages trataErro writes for each marker it finds in an engine error text,
 * and the "Ocorreram Problemas..." fallback when no marker matches or the product database cannot
 * be reached. It also checks which field rules applyPkConventions derives from a field name and
 * the program switches. Each case builds a fresh Fixture, whose folder has no TAVO.INI unless the
 * test writes one.
 */
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "tabexe/trata_erro.hpp"

namespace tavo {
namespace {

const std::string CR = "\r";
const std::string kAtencao = "Atenção!!! " + CR + CR;

struct Fixture {
    test::TempDir dir;
    ServiceConfig config;
    RunLog log;
    // The environment lookup answers "not set" for every name.
    TabExeContext ctx{HostEnvironment{dir.path(), [](const std::string&) { return std::optional<std::string>(); }},
                      config, log, {}};
    // The run log as one text, lines joined by CR (as the messages are).
    std::string shown() const {
        std::string s;
        // Lines are joined with "\n", the same join joined() uses, so the two sides compare line
        // by line.
        for (const auto& l : log.lines()) s += (s.empty() ? "" : "\n") + l;
        return s;
    }
};

// Runs one message through a RunLog and joins the resulting lines with "\n". This way the expected
// text follows whatever lines RunLog::add makes of the message.
std::string joined(const std::string& message) {
    RunLog l;
    l.add(message);
    std::string s;
    for (const auto& line : l.lines()) s += (s.empty() ? "" : "\n") + line;
    return s;
}

TEST(TrataErro, Markers) {
    const std::string fk = "violation of FOREIGN KEY constraint \"FK_ITEM_PEDIDO\" on table \"ITEM\"";
    const std::string fkMessage = kAtencao +
                                  "Existem Registros que dependem do Registro que você está tentando alterar ou "
                                  "excluir..." + CR + "A Operação será cancelada." + CR + CR +
                                  " Erro de chave estrangeira:\nFK_ITEM_PEDIDO\"";
    const std::string both = "fk_a e pk_b";
    struct Case {
        std::string name, error;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {"fk_with_detail", fk, {fkMessage}},
        {"fk_and_pk_lower_case", both,
         {kAtencao + "Existem Registros que dependem do Registro que você está tentando alterar ou excluir..." + CR +
              "A Operação será cancelada." + CR + CR + " Erro de chave estrangeira:\nfk_a e pk_b",
          kAtencao + "Violação de Chave Primária! Registro já Existe..." + CR + CR + "A Operação será cancelada." + CR +
              "FK_A E PK_B"}},
        {"unique_index", "attempt to store duplicate value (visible to active transactions) in unique index \"IX\"",
         {kAtencao + "Violação de Chave Primária! Registro já Existe..." + CR + CR + "A Operação será cancelada." + CR +
          "ATTEMPT TO STORE DUPLICATE VALUE (VISIBLE TO ACTIVE TRANSACTIONS) IN UNIQUE INDEX \"IX\""}},
        {"required", "Field X must have a value",
         {kAtencao + "Campo de Preencimento Obrigatório!!!" + CR + CR + "Favor Informar um Valor"}},
        {"column_unknown_accents_keep_case", "Column unknown ação",
         {kAtencao + "Campo não encontrado na Tabela do Banco de Dados..." + CR + "Efetuar Atualização do TABDEF..." +
          CR + CR + "Pode ser Necessário Atualizar o Banco do Exercicio Anterior" + CR + CR +
          "Erro Campo Não Encontrado:COLUMN UNKNOWN AçãO"}},
        {"check", "exception VALOR_MENOR_ANULADO sem aspas",
         {kAtencao + "Erro de checagem! Com essa alteração o valor poderá ficar negativo devido já existir uma "
                     "anulação! " + CR + "A Operação será cancelada." + CR + CR +
          " Checagem:\nVALOR_MENOR_ANULADO sem aspas"}},
        {"nothing_matched", "lock conflict on no wait transaction", {"Ocorreram Problemas..." + CR +
                                                                     "lock conflict on no wait transaction"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_TRUE(trataErro(c.error, f.ctx));
        std::string expected;
        for (const auto& m : c.messages) expected += (expected.empty() ? "" : "\n") + joined(m);
        EXPECT_EQ(f.shown(), expected) << c.name;
    }
}

TEST(TrataErro, UnreachableProductDatabaseGivesTheFallback) {
    Fixture f;
    test::writeFile(f.dir / "TAVO.INI",
                    "[TAVO]\r\nAno=2024\r\nServidor=127.0.0.1/1\r\nCaminho_Base_Dados=/nowhere/TAVO_8/\r\n"
                    "SO_Servidor=LINUX\r\n");
    f.config.tabexePassword = "s3cr";
    const std::string error = "Operação não permitida, banco de dados bloqueado! (SET_CONTEXTO)";
    EXPECT_TRUE(trataErro(error, f.ctx));
    EXPECT_EQ(f.shown(), joined("Ocorreram Problemas..." + CR + error));
    EXPECT_EQ(f.shown().find("s3cr"), std::string::npos);
}

TEST(PkConventions, Switches) {
    struct Case {
        std::vector<std::string> args;
        std::string field;
        FieldRules expected;
    };
    // declared stands for a field marked both required and part of the update key, so each case
    // shows what the conventions take away.
    const FieldRules declared{true, true};
    // PK_ in either case clears both rules, and "DB" keeps only the update key. A lowercase
    // "design" second argument restores the declared rules for PK_ fields, "ignorapk" as the third
    // argument clears them again, and "DESIGN" in capitals does not count.
    const std::vector<Case> cases{
        {{}, "PK_CODIGO", {false, false}},
        {{}, "pk_codigo", {false, false}},
        {{}, "DB", {false, true}},
        {{}, "CODIGO", {true, true}},
        {{"x", "design"}, "PK_CODIGO", {true, true}},
        {{"x", "design", "ignorapk"}, "PK_CODIGO", {false, false}},
        {{"x", "DESIGN"}, "PK_CODIGO", {false, false}},
    };
    for (const auto& c : cases) {
        ProgramArguments args{c.args};
        auto got = applyPkConventions(c.field, declared, args);
        // The field name and argument count in the failure message identify the failing case.
        EXPECT_EQ(got.required, c.expected.required) << c.field << " " << c.args.size();
        EXPECT_EQ(got.inUpdateKey, c.expected.inUpdateKey) << c.field << " " << c.args.size();
    }
}

}  // namespace
}  // namespace tavo
