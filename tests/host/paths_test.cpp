/*
 * Tests retornaCaminho, which turns a short code into a path built from the TAVO.INI settings in
 * the executable's folder, and caminhoINI, which chooses the folder that INI is read from.
 * Installation gives each test a temporary root with an exe/ folder and a fake environment, and
 * hands both over as a HostEnvironment. When Servidor is set, B-codes get the server name as a
 * prefix, while D-codes use Diretorio_Servidor. A digit next to A moves the ARQ year folder back,
 * and S moves it forward. caminhoINI changes to a per-user copy when TERMINAL_SERVICES is set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/text.hpp"
#include "host/paths.hpp"
#include "support/test_support.hpp"

namespace tavo {
namespace {

// The executable folder is root/exe/. host() rebuilds the environment from env on each call, so a
// test can change env between calls.
struct Installation {
    test::TempDir root;
    std::map<std::string, std::string> env;
    HostEnvironment host() {
        return {root / "exe/", test::environmentFrom(env)};
    }
    // Writes the INI under exe/. The name argument lets a test use another letter case for the
    // file name.
    void tavoIni(const std::string& body, const std::string& name = "TAVO.INI") { test::writeFile(root / ("exe/" + name), body); }
};

struct Row {
    const char* code;
    std::string expected;
};

TEST(RetornaCaminho, ServerLayoutRows) {
    Installation inst;
    inst.tavoIni(
        "[TAVO]\nAno=2025\nServidor=srv\nServidorFOTOS=fotosrv\nCaminho_Base_Dados=C:\\Sistemas\\tavo_8\\Dados\\\n"
        "Caminho_Base_Fotos=D:\\Fotos\\\nDiretorio_Servidor=/mnt/srv/TAVO_8/Dados/\n");
    const std::string C = "C:\\Sistemas\\tavo_8\\Dados\\";
    // With Ano=2025: BA gives 2024, ba2 gives 2023, B3A gives 2022 and BS gives 2026, and codes
    // match in any letter case. TB and TD cut the base at the TAVO_8 marker and add TABDEF, and
    // EXE keeps only the cut folder. The BK codes drop the server prefix, and an unknown code
    // gives an empty string.
    const Row rows[] = {
        {.code = "B", .expected = "srv:" + C + "ARQ2025\\"},
        {.code = "ba2", .expected = "srv:" + C + "ARQ2023\\"},
        {.code = "BA", .expected = "srv:" + C + "ARQ2024\\"},
        {.code = "BS", .expected = "srv:" + C + "ARQ2026\\"},
        {.code = "B3A", .expected = "srv:" + C + "ARQ2022\\"},
        {.code = "TB", .expected = "srv:C:\\Sistemas\\TAVO_8\\TABDEF\\"},
        {.code = "td", .expected = "/mnt/srv/TAVO_8/TABDEF/"},
        {.code = "EXE", .expected = "/mnt/srv/TAVO_8/"},
        {.code = "D", .expected = "/mnt/srv/TAVO_8/Dados/ARQ2025/"},
        {.code = "DA3", .expected = "/mnt/srv/TAVO_8/Dados/ARQ2022/"},
        {.code = "DS", .expected = "/mnt/srv/TAVO_8/Dados/ARQ2026/"},
        {.code = "DF", .expected = "/mnt/srv/TAVO_8/Dados/FOTOS/"},
        {.code = "BF", .expected = "fotosrv:D:\\Fotos\\FOTOS\\TAVOFOTOS.FDB"},
        {.code = "BK", .expected = C + "ARQ2025\\"},
        {.code = "BKA", .expected = C + "ARQ2024\\"},
        {.code = "BKT", .expected = C + "ARQ2025\\TEMP\\"},
        {.code = "BKF", .expected = "D:\\Fotos\\FOTOS\\TAVOFOTOS.FDB"},
        {.code = "AP", .expected = "/mnt/srv/TAVO_8/Dados/"},
        {.code = "XYZ", .expected = ""},
    };
    for (const auto& r : rows) EXPECT_EQ(retornaCaminho(r.code, inst.host()), r.expected) << r.code;
}

TEST(RetornaCaminho, ServerSeparatorAndPhotoDatabaseRules) {
    Installation inst;
    inst.tavoIni(
        "[TAVO]\nAno=2025\nServidor=srv\nSO_Servidor=LINUX\nCaminho_Base_Dados=/dados/TAVO_8/\n"
        "Caminho_Base_Fotos=/fotos/banco.fdb \nDiretorio_Servidor=/mnt/x/TAVO_8/\nServidorTABDEF=tabsrv\n");
    // SO_Servidor=LINUX turns the server-side separators into forward slashes. ServidorTABDEF
    // replaces Servidor as the prefix of the TB path.
    EXPECT_EQ(retornaCaminho("B", inst.host()), "srv:/dados/TAVO_8/ARQ2025/");
    EXPECT_EQ(retornaCaminho("TB", inst.host()), "tabsrv:/dados/TAVO_8/TABDEF/");
    EXPECT_EQ(retornaCaminho("TD", inst.host()), "/mnt/x/TAVO_8/TABDEF/");
    // A Caminho_Base_Fotos that names an .fdb file is used as it stands once its trailing blank is
    // trimmed. With no ServidorFOTOS the prefix is empty, leaving a leading colon.
    EXPECT_EQ(retornaCaminho("BF", inst.host()), ":/fotos/banco.fdb");  // no photo server: starts with ":"
}

TEST(RetornaCaminho, LocalLayoutRows) {
    Installation inst;
    // Without Servidor, the server codes lose their prefix, D-codes use Caminho_Base_Dados, and DS
    // and unknown codes give the TABDEF folder.
    inst.tavoIni("[TAVO]\nAno=2025\nCaminho_Base_Dados=C:\\Dados\\TAVO_8\\Base\\\n");
    const std::string C = "C:\\Dados\\TAVO_8\\Base\\";
    const Row rows[] = {
        {.code = "B", .expected = C + "ARQ2025\\"},      {.code = "D", .expected = C + "ARQ2025\\"},
        {.code = "BK", .expected = C + "ARQ2025\\"},     {.code = "DA2", .expected = C + "ARQ2023\\"},
        {.code = "B4A", .expected = C + "ARQ2021\\"},    {.code = "AP", .expected = C},
        {.code = "EXE", .expected = "C:\\Dados\\TAVO_8\\"},
        {.code = "TD", .expected = "C:\\Dados\\TAVO_8\\TABDEF\\"},
        {.code = "TB", .expected = "C:\\Dados\\TAVO_8\\TABDEF\\"},
        {.code = "DS", .expected = "C:\\Dados\\TAVO_8\\TABDEF\\"},
        {.code = "unknown", .expected = "C:\\Dados\\TAVO_8\\TABDEF\\"},
    };
    for (const auto& r : rows) EXPECT_EQ(retornaCaminho(r.code, inst.host()), r.expected) << r.code;
}

TEST(RetornaCaminho, CreatedFoldersAndTheirError) {
    Installation inst;
    const std::string data = inst.root / "dados/";
    // Diretorio_Servidor points inside the temporary root, so the TEMP folder can really be
    // created there.
    inst.tavoIni("[TAVO]\nAno=2025\nServidor=srv\nCaminho_Base_Dados=C:\\B\\\nDiretorio_Servidor=" + data + "\n");
    // The year folder does not exist: only the last level is ever created.
    try {
        // TPD needs ARQ2025, which does not exist yet. Only the last level is created, so this
        // throws PathError naming the full target.
        retornaCaminho("TPD", inst.host());
        FAIL() << "expected an error";
    } catch (const PathError& e) {
        EXPECT_EQ(std::string(e.what()), "Não é possível criar o diretório: " + data + "ARQ2025/TEMP/");
    }
    ASSERT_TRUE(std::filesystem::create_directories(data + "ARQ2025"));
    EXPECT_EQ(retornaCaminho("TPD", inst.host()), data + "ARQ2025/TEMP/");
    EXPECT_TRUE(std::filesystem::is_directory(data + "ARQ2025/TEMP"));
    // TPB gives the backslash form of the same TEMP folder under Caminho_Base_Dados.
    EXPECT_EQ(retornaCaminho("TPB", inst.host()), "C:\\B\\ARQ2025\\TEMP\\");
    // RTM is a folder directly under Diretorio_Servidor.
    EXPECT_EQ(retornaCaminho("RTM", inst.host()), data + "RTM/");
}

TEST(RetornaCaminho, BadYearFailsOnlyForRowsThatComputeWithIt) {
    Installation inst;
    inst.tavoIni("[TAVO]\nAno=20x5\nServidor=srv\nCaminho_Base_Dados=C:\\B\\\n");
    // B copies the year text as it stands. BA and B2A must do arithmetic with the year, so they
    // throw ConversionError.
    EXPECT_EQ(retornaCaminho("B", inst.host()), "srv:C:\\B\\ARQ20x5\\");
    EXPECT_THROW(retornaCaminho("BA", inst.host()), ConversionError);
    EXPECT_THROW(retornaCaminho("B2A", inst.host()), ConversionError);
}

TEST(RetornaCaminho, MissingIniReadsAsDefaults) {
    Installation inst;
    // With no INI, every setting reads as empty: TD gives TABDEF under an empty base, and B gives
    // an ARQ folder with no year.
    EXPECT_EQ(retornaCaminho("TD", inst.host()), "\\TABDEF\\");
    EXPECT_EQ(retornaCaminho("B", inst.host()), "ARQ\\");
}

TEST(CaminhoINI, ExecutableFolderUnlessTerminalServices) {
    Installation inst;
    inst.env["APPDATA"] = inst.root / "appdata";
    // The INI is found in any letter case. Without TERMINAL_SERVICES the answer is the executable
    // folder, and nothing is created under APPDATA.
    inst.tavoIni("[TAVO]\nAno=2025\n", "tavo.ini");  // any letter case on disk
    EXPECT_EQ(caminhoINI(kTavoIni, inst.host()), inst.root / "exe/");
    EXPECT_FALSE(std::filesystem::exists(inst.root / "appdata"));
}

TEST(CaminhoINI, TerminalServicesCopiesOnceIntoThePerUserFolder) {
    Installation inst;
    inst.env["APPDATA"] = inst.root / "appdata";
    // The blanks around S are trimmed before the comparison. The INI is then copied into a
    // per-user folder under APPDATA, and that folder is returned.
    inst.tavoIni("[TAVO]\nTERMINAL_SERVICES= S \nAno=2025\n");
    const std::string userDir = inst.root / "appdata/Corvanti/TAVO_8/";
    EXPECT_EQ(caminhoINI(kTavoIni, inst.host()), userDir);
    EXPECT_TRUE(std::filesystem::exists(userDir + "TAVO.INI"));
    // The copy is never refreshed from the executable's folder.
    inst.tavoIni("[TAVO]\nTERMINAL_SERVICES=S\nAno=2030\n");
    EXPECT_EQ(caminhoINI(kTavoIni, inst.host()), userDir);
    EXPECT_NE(test::readFileOrEmpty(userDir + "TAVO.INI").find("2025"), std::string::npos);
}

TEST(CaminhoINI, OwnFolderRuleAndServiceAppData) {
    Installation inst;
    const std::string exeDir = inst.root / "Sistemas/Prefeitura X/Programas/";
    // DOWNLOAD_SV_APPDATA in [COFIG] replaces APPDATA as the base of the per-user folder.
    test::writeFile(exeDir + "TAVO.INI", "[TAVO]\nTERMINAL_SERVICES=S\n[COFIG]\nDOWNLOAD_SV_APPDATA=" + inst.root.path() + "svdata\n");
    std::filesystem::create_directories(inst.root / "svdata");
    // The trimmed domain name, without its leading dc, becomes one folder level. The executable
    // path's Prefeitura X folder appears with its blank replaced by an underscore.
    inst.env["USERDOMAIN"] = " dcCorvanti ";
    HostEnvironment host = inst.host();
    host.exeDir = exeDir;
    EXPECT_EQ(caminhoINI(kTavoIni, host), inst.root.path() + "svdata/Corvanti/Prefeitura_X/TAVO_8/");
}

TEST(CaminhoINI, FallsBackToTheExecutableFolderWhenTheCopyCannotBeMade) {
    Installation inst;
    // An APPDATA where nothing can be created, and then no APPDATA at all, both fall back to the
    // executable folder instead of failing.
    inst.env["APPDATA"] = "/proc/no-such-place";
    inst.tavoIni("[TAVO]\nTERMINAL_SERVICES=S\n");
    EXPECT_EQ(caminhoINI(kTavoIni, inst.host()), inst.root / "exe/");
    inst.env.erase("APPDATA");
    EXPECT_EQ(caminhoINI(kTavoIni, inst.host()), inst.root / "exe/");
}

TEST(CutAtMarker, Cases) {
    // The path is cut right after the first folder named TAVO_8 in any letter case, and the marker
    // is written in upper case. A path without the marker comes back unchanged, and Tavo_8x does
    // not count as the marker.
    EXPECT_EQ(cutAtMarker("C:\\Sistemas\\tavo_8\\Dados\\"), "C:\\Sistemas\\TAVO_8");
    EXPECT_EQ(cutAtMarker("/srv/x/"), "/srv/x/");
    EXPECT_EQ(cutAtMarker("/a/Tavo_8x/TAVO_8/"), "/a/TAVO_8");
}

}  // namespace
}  // namespace tavo
