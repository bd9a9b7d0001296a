/*
 * Checks that scriptCriacaoTabEXE renders the creation script for the update database exactly, and
 * that fb::splitScript cuts that same text into the commands the runner executes. The TFDScripts
 * settings are filled in and setParamsConfig must succeed before the script is built, because the
 * client library folder, database path, user and password all come from those settings.
 */
#include <gtest/gtest.h>

#include "fdscripts/fd_scripts.hpp"
#include "firebird/script.hpp"
#include "tabexe/tabexe.hpp"

namespace tavo {
namespace {

TEST(CreationScript, ByteForByte) {
    TFDScripts fd("/opt/prog", "masterkey");
    // Only the file path after the colon reaches CREATE DATABASE; the "db1/3050" server part does
    // not appear in the script.
    fd._paramsConfig.Server_Port_Database = "db1/3050:/srv/TAVO_8/TABDEF/TABEXE.FDB";
    fd._paramsConfig.User_Name = "ZULTAVO8";
    // The quote in "a'bc" comes out doubled as 'a''bc' in the expected CREATE DATABASE, so the
    // password is written as a quoted SQL literal.
    fd._paramsConfig.Password = "a'bc";
    ASSERT_TRUE(fd.setParamsConfig());
    const std::string expected =
        "SET SQL DIALECT 3; SET NAMES UTF8; SET CLIENTLIB '/opt/prog/libfbclient.so'; "
        "CREATE DATABASE '/srv/TAVO_8/TABDEF/TABEXE.FDB'   USER 'ZULTAVO8' PASSWORD 'a''bc'   PAGE_SIZE 8192   "
        "DEFAULT CHARACTER SET WIN1252; SET TERM ^ ;  "
        "CREATE DOMAIN V20 AS VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^  "
        "CREATE DOMAIN V50 AS VARCHAR(50) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^  "
        "CREATE DOMAIN V200 AS VARCHAR(200) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^  "
        "CREATE DOMAIN V255 AS VARCHAR(255) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^  "
        "CREATE TABLE ATUALIZACAO (     CODIGO         INTEGER NOT NULL,     ARQUIVO        V50,     "
        "DESCRICAO      V255,     VERSAO         V20,     VERSAOSTR      V20,     DATA           DATE,     "
        "HORA           TIME,     TAMANHO        DOUBLE PRECISION,     ESTADO         VARCHAR(2),     "
        "USUARIO        V200,     DATAHORAUPLOAD TIMESTAMP,     ARQUIVOSALVO   BLOB SUB_TYPE 0 SEGMENT SIZE 4096, "
        "    NOMEARQSALVO   V50,     EXTARQSALVO    VARCHAR(10) ) ^  "
        "ALTER TABLE ATUALIZACAO ADD CONSTRAINT PK_ATUALIZACAO PRIMARY KEY (CODIGO) ^  "
        "CREATE TABLE CONFIG (     NOMEPARAM       V50 NOT NULL,     VALOR           VARCHAR(1) ) ^  "
        "ALTER TABLE CONFIG ADD CONSTRAINT PK_CONFIG PRIMARY KEY (NOMEPARAM) ^ ";
    EXPECT_EQ(scriptCriacaoTabEXE(fd), expected);

    // What the runner makes of it: client settings, the creation, then the
    // domains, the tables and the keys.
    auto commands = fb::splitScript(expected);
    // Twelve commands: three client SET lines, CREATE DATABASE, four domains, two tables and two
    // keys. SET TERM is not among them, and the " ^" terminator is stripped from each text, as
    // commands[4] and commands[11] show.
    ASSERT_EQ(commands.size(), 12u);
    EXPECT_EQ(commands[3].text.rfind("CREATE DATABASE '/srv/TAVO_8/TABDEF/TABEXE.FDB'", 0), 0u);
    EXPECT_EQ(commands[4].text, "CREATE DOMAIN V20 AS VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR");
    EXPECT_EQ(commands[11].text, "ALTER TABLE CONFIG ADD CONSTRAINT PK_CONFIG PRIMARY KEY (NOMEPARAM)");
}

}  // namespace
}  // namespace tavo
