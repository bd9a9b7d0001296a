/*
 * Exercises TConTabEXE against a Firebird server on loopback TCP. Each test gets a fresh
 * TabExeInstall whose TAVO.INI names "127.1/PORT", plus a separately loaded client that the
 * helpers use to inspect results as SYSDBA. The tests cover creating TABEXE.FDB from nothing and
 * reopening it, upgrading a database made before CONFIG existed, the shared-update flag, which
 * errors go to the run log and which go to the caller, and a missing client library or password.
 * MaintenanceLock adds the year's product database, so the lock lookup that trataErro performs can
 * be checked.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.hpp"
#include "base/text.hpp"
#include "firebird/services.hpp"
#include "tabexe/trata_erro.hpp"
#include "tabexe_fixture.hpp"

namespace tavo {
namespace {

class TabExeServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine pointer is kept because the tests read its port, admin password and client
        // library again later.
        engine = &test::firebirdServer();
        // "127.1" reaches the loopback server over TCP.
        server = "127.1/" + std::to_string(engine->port);
        // The install is built only once the server text is known, because that text goes into
        // both TAVO.INI and the expected Database().
        inst = std::make_unique<test::TabExeInstall>(*engine, server);
        // A failed load stops the test here; admin(), column() and the service manager all depend
        // on this client.
        auto c = fb::Client::load(engine->clientLibrary);
        ASSERT_TRUE(c) << c.error().message;
        client = *c;
    }
    fb::Connection admin(const std::string& path) {
        // Attaches as SYSDBA to "server:path" and throws on failure. Throwing is used because
        // gtest ASSERT macros cannot be used in a function that returns a value.
        auto c = fb::Connection::attach(client, {.database = server + ":" + path, .user = "SYSDBA",
                                                 .password = engine->adminPassword});
        if (!c) throw std::runtime_error(c.error().message);
        return std::move(*c);
    }
    std::vector<std::string> column(fb::Connection& c, const std::string& sql) {
        auto r = c.query(sql);
        if (!r) throw std::runtime_error(r.error().message);
        std::vector<std::string> out;
        // Values are trimmed because system-table columns such as RDB$FIELD_NAME are CHAR and come
        // back padded with spaces.
        for (auto& row : r->rows) out.push_back(trim(row[0].asText()));
        return out;
    }
    // ZULTAVO8 on the server, allowed to create databases, as the creation
    // step leaves it.
    void ownerReady() {
        // Repeats the creation path's first two steps, adding the user and granting CREATE
        // DATABASE. This lets a test create databases as ZULTAVO8 before TConTabEXE has ever
        // connected.
        TFDScripts fd(inst->program.path(), engine->adminPassword);
        fd._paramsConfig.Server_Port_Database = server + ":" + inst->fdbFile();
        fd._paramsConfig.User_Name = kTabExeUser;
        fd._paramsConfig.Password = inst->config.tabexePassword;
        ASSERT_TRUE(fd.setParamsConfig());
        auto added = fd.verifFD_addUsrDB();
        ASSERT_TRUE(added) << added.error().message;
        auto granted = fd.grantCreateDatabase(kTabExeUser);
        ASSERT_TRUE(granted) << granted.error().message;
    }
    const test::FirebirdEngine* engine = nullptr;
    std::string server;
    std::unique_ptr<test::TabExeInstall> inst;
    std::shared_ptr<fb::Client> client;
};

TEST_F(TabExeServer, CreatedFromNothingThenReopenedWithoutRecreating) {
    auto& tab = *inst->tab;
    // The base folder starts empty, so this single connect must create the owner, the database and
    // every object in the script.
    auto r = tab.abreConexaoTabEXE();
    ASSERT_TRUE(r) << r.error().message << "\n" << inst->logText();
    ASSERT_TRUE(tab.Connected()) << inst->logText();
    EXPECT_TRUE(inst->conexaoOK);
    EXPECT_EQ(tab.Database(), server + ":" + inst->fdbFile());
    EXPECT_TRUE(fileExists(inst->fdbFile()));

    // The owner was added on the server through the services manager.
    fb::ServiceManager svc(client, {server, "SYSDBA", engine->adminPassword});
    // Users are listed through the services manager as SYSDBA, which proves the owner was added on
    // the server.
    auto users = svc.listUsers();
    ASSERT_TRUE(users) << users.error().message;
    EXPECT_TRUE(std::any_of(users->begin(), users->end(), [](auto& u) { return u.userName == "ZULTAVO8"; }));

    auto db = admin(inst->fdbFile());
    // ATUALIZACAO is owned by ZULTAVO8, so the objects were created by that user and not by
    // SYSDBA.
    EXPECT_EQ(column(db, "SELECT RDB$OWNER_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ATUALIZACAO'"),
              std::vector<std::string>{"ZULTAVO8"});
    // RDB$SYSTEM_FLAG = 0 keeps only user domains. The order is by text, so "V200" and "V255" sort
    // before "V50".
    EXPECT_EQ(column(db, "SELECT RDB$FIELD_NAME FROM RDB$FIELDS WHERE RDB$FIELD_NAME STARTING WITH 'V' AND "
                         "RDB$SYSTEM_FLAG = 0 ORDER BY 1"),
              (std::vector<std::string>{"V20", "V200", "V255", "V50"}));
    EXPECT_EQ(column(db, "SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = "
                         "'PRIMARY KEY' AND RDB$RELATION_NAME IN ('ATUALIZACAO', 'CONFIG') ORDER BY 1"),
              (std::vector<std::string>{"PK_ATUALIZACAO", "PK_CONFIG"}));
    // Character set, page size and dialect match the script's DEFAULT CHARACTER SET WIN1252,
    // PAGE_SIZE 8192 and SQL DIALECT 3.
    EXPECT_EQ(column(db, "SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"), std::vector<std::string>{"WIN1252"});
    EXPECT_EQ(column(db, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), std::vector<std::string>{"8192"});
    EXPECT_EQ(column(db, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), std::vector<std::string>{"3"});
    ASSERT_TRUE(db.close());

    // An archived row survives a new connect: the database is not made again.
    auto codigo = tab.proximoCodigo();
    ASSERT_TRUE(codigo) << codigo.error().message;
    // On an empty ATUALIZACAO the next code is 1.
    EXPECT_EQ(*codigo, 1);
    AtualizacaoRow row;
    row.CODIGO = fb::Value::ofInt(*codigo);
    row.ARQUIVO = fb::Value::ofText("TAVOCONTÁBIL.EXE");
    row.DESCRICAO = fb::Value::ofText("Módulo de contabilização – versão nova");
    row.VERSAO = fb::Value::ofText("81012");
    row.VERSAOSTR = fb::Value::ofText("8.1.0.12");
    row.DATA = fb::Value::ofDate(2024, 3, 1);
    row.HORA = fb::Value::ofTime(14, 30, 0);
    row.TAMANHO = fb::Value::ofDouble(123456);
    row.ESTADO = fb::Value::ofText("A");
    row.USUARIO = fb::Value::ofText("joão");
    row.DATAHORAUPLOAD = fb::Value::ofTimestamp(DateTime{2024, 3, 1, 14, 31, 2, 0});
    // The blob is 200000 bytes of 0x7f followed by a NUL and a 0xFF byte. It is far larger than
    // the declared segment size, and its content would be cut short by any path that treats it as
    // a C string.
    row.ARQUIVOSALVO = fb::Value::ofBlob(std::string(200000, '\x7f') + std::string("\0\xff", 2));
    row.NOMEARQSALVO = fb::Value::ofText("TAVOCONTÁBIL");
    row.EXTARQSALVO = fb::Value::ofText(".EXE");
    ASSERT_TRUE(tab.cdsAtualizacaoGrava(row)) << inst->logText();
    tab.Disconnect();

    // A fresh context and connection over the same files; the reconnect must open the existing
    // database, not create a new one.
    inst->rebuild();
    auto again = inst->tab->abreConexaoTabEXE();
    ASSERT_TRUE(again) << again.error().message;
    ASSERT_TRUE(inst->tab->Connected());
    auto read = inst->tab->cdsAtualizacaoAbre(1);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->ARQUIVO, row.ARQUIVO);
    EXPECT_EQ((*read)->DESCRICAO, row.DESCRICAO);
    EXPECT_EQ((*read)->ARQUIVOSALVO, row.ARQUIVOSALVO);
    EXPECT_EQ((*read)->DATAHORAUPLOAD, row.DATAHORAUPLOAD);
    // Writing the same code again updates the row.
    row.VERSAOSTR = fb::Value::ofText("8.1.0.13");
    ASSERT_TRUE(inst->tab->cdsAtualizacaoGrava(row));
    auto count = inst->tab->cdsBusca("SELECT COUNT(*), MAX(VERSAOSTR) FROM ATUALIZACAO");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->rows[0][0], fb::Value::ofInt(1));
    EXPECT_EQ(count->rows[0][1], fb::Value::ofText("8.1.0.13"));
    // A run without problems leaves the run log empty.
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();
}

// A TABEXE.FDB made before CONFIG existed: domains and ATUALIZACAO only.
void makeOldDatabase(const std::shared_ptr<fb::Client>& client, const std::string& location) {
    // Created as ZULTAVO8 with "tx01", the password the install's config carries, so the
    // connection under test can open it. ownerReady() must run first so the user exists and may
    // create databases.
    auto c = fb::Connection::create(client, {.database = location, .user = "ZULTAVO8", .password = "tx01"}, {});
    if (!c) throw std::runtime_error(c.error().message);
    for (const char* sql : {"CREATE DOMAIN V50 AS VARCHAR(50) CHARACTER SET WIN1252 COLLATE WIN_PTBR",
                            "CREATE TABLE ATUALIZACAO (CODIGO INTEGER NOT NULL)"}) {
        if (auto r = c->execute(sql); !r) throw std::runtime_error(r.error().message);
    }
}

TEST_F(TabExeServer, ConfigTableAndTheSharedUpdateFlag) {
    ownerReady();
    const std::string location = server + ":" + inst->fdbFile();
    makeOldDatabase(client, location);

    struct Case {
        const char* name;
        const char* sql;  // run before connecting
        bool archive;
    };
    // The cases run in order on one database, each starting from what the previous one left. The
    // first connect adds CONFIG to the old database. A row with 'S' then turns archiving off,
    // while 'N' and an empty CONFIG both turn it on. The field archive is the expected conexaoOK.
    for (const Case& c : {Case{"config_created", nullptr, true},
                          Case{"flag_S", "INSERT INTO CONFIG VALUES ('ATUALIZA_PELO_COMPARTILHAMENTO', 'S')", false},
                          Case{"flag_other", "UPDATE CONFIG SET VALOR = 'N'", true},
                          Case{"flag_absent", "DELETE FROM CONFIG", true}}) {
        if (c.sql) {
            auto db = admin(inst->fdbFile());
            ASSERT_TRUE(db.execute(c.sql)) << c.name;
        }
        // conexaoOK is preset to the opposite of the expected value, so the EXPECT_EQ below shows
        // that abreConexaoTabEXE actually wrote it.
        inst->conexaoOK = !c.archive;
        inst->rebuild();
        auto r = inst->tab->abreConexaoTabEXE();
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_TRUE(inst->tab->Connected()) << c.name;
        EXPECT_EQ(inst->conexaoOK, c.archive) << c.name;
        inst->tab->Disconnect();
    }
    // After four connects CONFIG has the single primary key PK_CONFIG, so the upgrade step ran
    // only once.
    auto db = admin(inst->fdbFile());
    EXPECT_EQ(column(db, "SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = "
                         "'CONFIG' AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
              std::vector<std::string>{"PK_CONFIG"});
}

TEST_F(TabExeServer, MissingClientLibraryIsLoggedAndNothingIsCreated) {
    test::TempDir emptySystemFolder;
    // The system folder is now empty, so libfbclient.so is sought in the program folder, which has
    // none; the message names that path.
    inst->ctx->systemLibraryFolder = emptySystemFolder.path();
    // A missing library is reported as a false value rather than an error. The reason goes to the
    // run log as two lines: the message, then the separator line.
    auto r = inst->tab->criaBancoTabEXE();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    ASSERT_EQ(inst->log.lines().size(), 2u);
    EXPECT_EQ(inst->log.lines()[0],
              "Um arquivo DLL necessário para o correto funcionamento do sistema não foi encontrado (" +
                  inst->program.path() + "libfbclient.so) !!!");
    EXPECT_EQ(inst->log.lines()[1], std::string(kSeparatorLine));
    EXPECT_FALSE(fileExists(inst->fdbFile()));
    EXPECT_FALSE(inst->tab->Connected());
}

TEST_F(TabExeServer, MissingDatabasePasswordIsAClearError) {
    // With no database password the connect fails with the fixed kSenhaTabExeAusente text, and
    // nothing is created.
    inst->config.tabexePassword.clear();
    auto r = inst->tab->abreConexaoTabEXE();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kSenhaTabExeAusente);
    EXPECT_FALSE(fileExists(inst->fdbFile()));
}

TEST_F(TabExeServer, UnreachableServerReachesTheCallerWithoutSecrets) {
    inst->config.tabexePassword = "zz99";
    inst->config.firebirdAdminPassword = "admin-secret";
    test::writeFile(inst->program / "TAVO.INI", "[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=" + inst->base +
                                                    "\r\nSO_Servidor=LINUX\r\nServidor=127.0.0.1/1\r\n");
    auto r = inst->tab->abreConexaoTabEXE();
    ASSERT_FALSE(r);
    // The error names the server but contains neither password, and the admin password stays out
    // of the run log as well.
    EXPECT_NE(r.error().message.find("127.0.0.1"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().message.find("zz99"), std::string::npos);
    EXPECT_EQ(r.error().message.find("admin-secret"), std::string::npos);
    EXPECT_EQ(inst->logText().find("admin-secret"), std::string::npos);
}

TEST_F(TabExeServer, MakersDomainNeverCreatesUnlessDesign) {
    // The domain value is padded with spaces and still blocks creation, so the check trims it.
    inst->env["USERDOMAIN"] = "  corvantilocal ";
    inst->rebuild();
    auto r = inst->tab->criaBancoTabEXE();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fileExists(inst->fdbFile()));

    // With "design" as the second program argument, the same domain may create the database.
    inst->ctx->args.positional = {"x", "design"};
    r = inst->tab->criaBancoTabEXE();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(*r);
    EXPECT_TRUE(fileExists(inst->fdbFile()));
}

TEST_F(TabExeServer, WriteErrorsBecomeRunLogMessagesLookUpErrorsGoToTheCaller) {
    ASSERT_TRUE(inst->tab->abreConexaoTabEXE());
    // The log is cleared so that only messages from the steps below are counted.
    inst->log.clear();
    // A failed look-up is the caller's to report: no message of the suite.
    auto busca = inst->tab->cdsBusca("SELECT NO_SUCH_COLUMN FROM ATUALIZACAO");
    ASSERT_FALSE(busca);
    EXPECT_NE(busca.error().message.find("NO_SUCH_COLUMN"), std::string::npos) << busca.error().message;
    EXPECT_TRUE(inst->log.lines().empty()) << inst->logText();

    AtualizacaoRow row;
    row.CODIGO = fb::Value::ofInt(1);
    // Twenty characters do not fit EXTARQSALVO VARCHAR(10), so the write fails with a string
    // truncation error.
    row.EXTARQSALVO = fb::Value::ofText("far too long for ten");
    auto grava = inst->tab->cdsAtualizacaoGrava(row);
    ASSERT_FALSE(grava);
    // A failed write goes through the suite's message path, which adds the "Ocorreram
    // Problemas..." fallback and the engine text. The failed look-up above produced no message at
    // all.
    EXPECT_NE(inst->logText().find("Ocorreram Problemas..."), std::string::npos) << inst->logText();
    EXPECT_NE(inst->logText().find("truncation"), std::string::npos) << inst->logText();
    // Nothing half-written.
    auto count = inst->tab->cdsBusca("SELECT COUNT(*) FROM ATUALIZACAO");
    ASSERT_TRUE(count);
    // A count of zero shows the failed write left no row behind.
    EXPECT_EQ(count->rows[0][0], fb::Value::ofInt(0));
}

class MaintenanceLock : public TabExeServer {
protected:
    // The product database of the year with its CADCLI row.
    void makeProductDatabase(const char* bloqueado) {
        ownerReady();
        // The year comes from Ano=2024 and the folder is the ARQ2024 that the install created.
        const std::string path = inst->base + "ARQ2024/TAVO2024.FDB";
        // bancoDoExercicio must name this same file, in the "server:path" form.
        EXPECT_EQ(bancoDoExercicio(*inst->ctx), server + ":" + path);
        // The table is created only when the file is missing; every call sets BLOQBANCO below.
        if (!fileExists(path)) {
            auto c = fb::Connection::create(client, {.database = server + ":" + path, .user = "ZULTAVO8",
                                                     .password = "tx01"}, {});
            ASSERT_TRUE(c) << c.error().message;
            ASSERT_TRUE(c->execute("CREATE TABLE CADCLI (BLOQBANCO CHAR(1), BLOQNOME VARCHAR(40), BLOQMSG VARCHAR(80))"));
            ASSERT_TRUE(c->execute("INSERT INTO CADCLI VALUES ('N', 'Ana Conceição', 'Fechamento do mês')"));
        }
        auto c = fb::Connection::attach(client, {.database = server + ":" + path, .user = "ZULTAVO8",
                                                 .password = "tx01"});
        ASSERT_TRUE(c) << c.error().message;
        // 'S' marks the one CADCLI row as locked; any other value used here leaves it unlocked.
        ASSERT_TRUE(c->execute("UPDATE CADCLI SET BLOQBANCO = ?", {fb::Value::ofText(bloqueado)}));
    }
    std::string shown() {
        std::string s;
        // Lines are joined with "\r", the same break the messages use inside themselves, so the
        // whole log can be compared with one text.
        for (const auto& l : inst->log.lines()) s += (s.empty() ? "" : "\r") + l;
        return s;
    }
};

TEST_F(MaintenanceLock, NotLockedShowsTheErrorAlone) {
    makeProductDatabase("N");
    inst->log.clear();
    const std::string error = "Operação não permitida, banco de dados bloqueado! (trigger)";
    // The text carries the lock marker, so trataErro looks in CADCLI. Because the row is not
    // locked, only the error text itself is shown.
    EXPECT_TRUE(trataErro(error, *inst->ctx));
    EXPECT_EQ(shown(), error);
}

// With CADCLI empty the lookup succeeds but finds no lock, so other markers in the text are
// handled as usual.
TEST_F(MaintenanceLock, EmptyCadcliIsNotLocked) {
    makeProductDatabase("N");
    auto c = fb::Connection::attach(client, {.database = bancoDoExercicio(*inst->ctx), .user = "ZULTAVO8",
                                             .password = "tx01"});
    ASSERT_TRUE(c) << c.error().message;
    ASSERT_TRUE(c->execute("DELETE FROM CADCLI"));
    ASSERT_TRUE(c->close());
    inst->log.clear();
    const std::string error = "FK_X \"quoted\" and Falha catastrófica";
    EXPECT_TRUE(trataErro(error, *inst->ctx));
    // The FK_ message stays handled: no fallback after a lookup that worked.
    EXPECT_NE(shown().find(" Erro de chave estrangeira:"), std::string::npos) << shown();
    EXPECT_EQ(shown().find("Ocorreram Problemas..."), std::string::npos) << shown();
    // The error text is the last line of the log.
    EXPECT_EQ(inst->log.lines().back(), error);
}

TEST_F(MaintenanceLock, LockedShowsWhoAndWhy) {
    makeProductDatabase("S");
    inst->log.clear();
    const std::string error = "Falha catastrófica";
    EXPECT_TRUE(trataErro(error, *inst->ctx));
    // The notice is assembled from BLOQNOME and BLOQMSG, followed by "Erro:" and the original
    // error.
    EXPECT_EQ(shown(), "Atenção!!! \r\rOperação não permitida, banco de dados bloqueado para manutenção!\r\r"
                       "A Operação será cancelada.\r\rUsuário responsável pelo bloqueio: Ana Conceição\r"
                       "Mensagem do usuário: Fechamento do mês\r\rErro:Falha catastrófica");
}

// No product database exists in this install, so the lookup fails. That failure marks the error as
// not handled, which adds the fallback after the FK message.
TEST_F(MaintenanceLock, FailedLookupCancelsEarlierMarkersForTheFallback) {
    // No product database: an FK_ message is followed by the fallback, since
    // a failed lookup marks the error as not handled.
    const std::string error = "FK_X and Falha catastrófica";
    EXPECT_TRUE(trataErro(error, *inst->ctx));
    ASSERT_FALSE(inst->log.lines().empty());
    EXPECT_NE(shown().find(" Erro de chave estrangeira:"), std::string::npos);
    EXPECT_NE(shown().find("Ocorreram Problemas...\r" + error), std::string::npos) << shown();
}

}  // namespace
}  // namespace tavo
