// Writes the starting corpora of the fuzz targets from the test suite's own
// fixture builders: make_seeds FOLDER makes FOLDER/<target>/<seed>. Archives
// are made by scripts/fuzz.sh with the real zip, 7z and bsdtar.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataset/catalogue_fixture.hpp"
#include "platform/pe_builder.hpp"
#include "update/catalogue_xml.hpp"

namespace fs = std::filesystem;
using namespace tavo::test;

namespace {

// The root folder of the corpus. main sets it from argv[1] before the first seed call, and seed
// reads it.
fs::path g_root;

// Writes FOLDER/target/name, creating the target folder on demand and truncating any earlier file
// of that name, so a rerun replaces seeds instead of appending to them.
void seed(const char* target, const std::string& name, const std::string& bytes) {
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers both a failed open and a failed write. Either one prints the
    // seed's name with the system error and ends the process with status 1.
    if (!out) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];

    // Catalogues: versioned and dated rows, the SHA256 column, a declared
    // Latin-1 prolog, an empty packet.
    CatalogueEntry withSha = versionedEntry("folha.exe", "Folha de Pagamento", {8, 1, 0, 12});
    // 64 characters, the length of a hex SHA-256 digest, so the SHA256 column holds a value of the
    // right shape.
    withSha.sha256 = std::string(64, 'a');
    seed("data_packet", "catalogue.xml",
         catalogueXml({versionedEntry("contabil.exe", "Contábil", {8, 2, 3, 4}),
                       datedEntry("ajuda.chm", "Ajuda", tavo::DateTime{2024, 5, 1, 9, 30, 0}),
                       withSha}));
    // A row whose apostrophe is written as an XML entity and a row with accented text, under an
    // explicit ISO-8859-1 prolog.
    seed("data_packet", "rows.xml",
         cataloguePacket({catalogueRow("tavo9.exe", "Tavo", "XX"), catalogueRow("o&apos;brien.dll", "Acentuação", "SP")},
                         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>"));
    // A packet with no rows.
    seed("data_packet", "empty.xml", cataloguePacket({}));

    // Together these cover parentheses, AND/OR/NOT, trailing '*' patterns, IS [NOT] NULL, exponent
    // and comma decimals, date and time literals and doubled quotes. They name only columns of the
    // filter target's fixed packet.
    const char* filters[] = {
        "(ESTADO = 'XX' OR ESTADO = 'SP') AND (ARQUIVO <> 'folha.zip')",
        "ARQUIVO = 'folha*'",
        "NOT (ARQUIVO <> 'con*') AND ESTADO = 'SP'",
        "ESTADO IS NULL OR QTD >= -7 AND ATIVO = 'TRUE'",
        "VERSAO < 100 AND VERSAO >= 1.5e0",
        "DATA > '04/01/2024' AND HORA <= '10:00:00'",
        "DESCRICAO = '''aspas'''",
        "UPLOAD IS NOT NULL AND TAMANHO <> 1536,5",
    };
    int n = 0;
    // Seeds are named expr0, expr1, ... in array order.
    for (const char* f : filters) seed("filter", "expr" + std::to_string(n++), f);

    // CRLF line ends, a padded value, a comment line, and a decimal where a number is expected.
    seed("ini", "downloadftp.ini",
         "[LOCAL]\r\nTIPO=2\r\nCAMINHO=/srv/tavo/\r\nESTADO=SP\r\nPASSIVE_FTP=1.0\r\nSERVIDOR_FTP_1= 2 \r\n; nota\r\n");
    // LF line ends, a quoted value and a second [COFIG] section, so a repeated section is reached.
    seed("ini", "tavo.ini", "[COFIG]\nDownload_Semana=SEG;QUA;SEX\nDownload_Hora=08:00;12:30\nCAMEXE=\"/opt/tavo\"\n[COFIG]\nx=y\n");

    PeSpec pe32;
    seed("pe_version", "pe32.exe", buildPe(pe32));
    PeSpec pe64;
    // A PE32+ image whose version has a part of 65535, the largest 16-bit value.
    pe64.pe32Plus = true;
    pe64.fileVersion = {8, 1, 65535, 9};
    pe64.codeSize = 512;
    seed("pe_version", "pe64.exe", buildPe(pe64));
    PeSpec noVersion;
    // An image with no version resource, for the empty result.
    noVersion.withVersion = false;
    seed("pe_version", "noversion.dll", buildPe(noVersion));

    // SET TERM switches the terminator. Semicolons inside comments and string literals must not
    // split a command.
    seed("script_split", "create.sql",
         "SET SQL DIALECT 3;\nCREATE TABLE T (A INTEGER, B VARCHAR(10)); /* fim; */\n"
         "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN INSERT INTO T VALUES (1, 'a;b'); END^\nSET TERM ; ^\n"
         "-- comentário;\nINSERT INTO \"T\" VALUES (2, 'it''s');\nCOMMIT WORK;\n");

    // NET USE to a loopback share with a doubled percent sign in the password, followed by
    // errorlevel branches to labels and exit /b.
    seed("batch", "autentica.bat",
         "@echo off\r\n\r\necho Aguarde...\r\necho.\r\n\r\nNET USE \\\\127.0.0.1\\pub \"s%%enha\" /USER:\"usr\" /PERSISTENT:NO\r\n"
         "if errorlevel 1 echo Erro\r\nif errorlevel 1 goto :ERRO\r\ngoto :FIM\r\n:ERRO\r\nexit /b 2\r\n:FIM\r\nrem fim\r\n");
    // An endless goto loop, which the batch target expects the runner to bound.
    seed("batch", "loop.bat", ":a\r\ngoto a\r\n");

    seed("cipher", "hex", "CHAVE\n5A3B0011FF");
    seed("cipher", "salt128", "Chave Secreta\n7F414243");
    // No newline, so the cipher target falls back to its built-in key.
    seed("cipher", "nokey", "usuario");

    seed("proxy_file", "proxi.txt", "proxy.prefeitura\r\n3128\r\nusuario\r\nsenha\r\nDOWNLOADFTP\r\n\r\n\r\n");
    // Two seven-line groups with LF line ends, the second ending in DOWNLOADFTP.
    seed("proxy_file", "two_groups.txt", "a\n1\nb\nc\nx\n\n\nhost2\n8080\n\n\nDOWNLOADFTP\n");

    seed("schedule", "days", "SEG;QUA;SEX");
    seed("schedule", "hours", "08:00;12:30;23:30");
    // Padded lower-case day names and empty hour items.
    seed("schedule", "ini", "[COFIG]\r\nDownload_Semana= dom;sab \r\nDownload_Hora=00:00;;\r\n");
    return 0;
}
