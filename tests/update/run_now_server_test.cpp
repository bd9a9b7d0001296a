// The built executable's --run-now against a vendor site on loopback, the
// download plug-in taking part through a stand-in launcher (the
// LANCADOR_WINDOWS setting: a script that plays the plug-in's part from its
// seven arguments with curl), and the update database on a Firebird server.
#include <gtest/gtest.h>

#include <filesystem>

#include "check_fixture.hpp"
#include "platform/pe_version.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::peProgram;
using test::versionedEntry;
using test::withLibraries;
using test::writeFile;

class RunNowOnAServer : public test::SharedVendorSite {};

// Zips a program of version v in a temporary folder and publishes the archive on server 1 under
// nomePacote(name). Returns the program's bytes, which the test compares with the installed file.
std::string publishProgram(test::VendorSite& site, const std::string& name, std::array<std::uint16_t, 4> v) {
    test::TempDir pack;
    writeFile(pack / name, peProgram(v));
    test::makeZip(pack / "p.zip", pack.path(), {name});
    site.publish(1, nomePacote(name), test::readFileOrEmpty(pack / "p.zip"));
    return peProgram(v);
}

TEST_F(RunNowOnAServer, PluginWayUpdatesAndArchivesOnTheServer) {
    const test::FirebirdEngine& fb = test::firebirdServer();
    test::TempDir dir;
    const std::string servico = dir / "servico/", programas = dir / "programas/", tabdef = dir / "tabdef/";
    // The database folder lies under the engine's scratch folder; the isql query at the end opens
    // TABDEF/TABEXE.FDB below it through the server.
    const std::string base = fb.scratch + "runnow/TAVO_8/";
    for (const auto& d : {servico, programas, tabdef, base + "TABDEF/"}) fs::create_directories(d);

    const std::string launcher = dir / "lancador.sh";
    // The launcher gets the program path first and then that program's arguments. It logs the
    // program's base name and the count of the remaining arguments to starts.txt. For the plug-in
    // only, it runs curl on the plug-in's first argument, writing to its second argument joined
    // with its third. A plug-in start with seven arguments therefore logs "download_pluguin.exe
    // 7".
    writeFile(launcher, "#!/bin/sh\nprog=\"$1\"; shift\necho \"$(basename \"$prog\") $#\" >> \"" + dir.path() +
                            "starts.txt\"\ncase \"$prog\" in *download_pluguin.exe) exec curl -s -f -o \"$2$3\" \"$1\" ;; esac\n");
    // Without the execute bit the launcher could not be started.
    fs::permissions(launcher, fs::perms::owner_all);

    writeFile(servico + "7z.dll", peProgram(test::kLib7zVersion));
    writeFile(servico + "7za.dll", peProgram(test::kLib7zVersion));
    writeFile(servico + "DOWNLOAD_TAVO8_SV.ini", site->serviceIni() + "[TABEXE]\r\nSENHA=tx01\r\n[FIREBIRD]\r\n" +
                                                    "SENHA_ADMINISTRADOR=" + fb.adminPassword +
                                                    "\r\n[PLATAFORMA]\r\nLANCADOR_WINDOWS=" + launcher + "\r\n");
    writeFile(servico + "TAVO.INI", "[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=" + base +
                                        "\r\nSO_Servidor=LINUX\r\nServidor=127.1/" + std::to_string(fb.port) + "\r\n");
    // ACELERADOR is left at its default: the plug-in is used when it can start.
    writeFile(servico + "downloadftp.ini",
              "[LOCAL]\r\nTIPO=2\r\nCAMINHO=" + programas + "\r\nDEFINICAO=" + tabdef + "\r\n");

    site->publish(1, kPluginName, peProgram({5, 0, 0, 0}));
    const std::string novoA = publishProgram(*site, "alfa.exe", {2, 0, 0, 0});
    const std::string novoC = publishProgram(*site, "gama.exe", {2, 0, 0, 0});
    site->publishCatalogue(1, withLibraries({versionedEntry(kPluginName, "Plug-in", {5, 0, 0, 0}),
                                             versionedEntry("alfa.exe", "Alfa", {2, 0, 0, 0}),
                                             versionedEntry("gama.exe", "Gama", {2, 0, 0, 0})}));
    writeFile(programas + "alfa.exe", peProgram({1, 0, 0, 0}));

    auto run = runCaptured({TAVO_UPDATER_EXE, "--service-dir", servico, "--run-now"}, std::chrono::seconds(300));
    ASSERT_TRUE(run);
    std::string log;
    // The run log is gathered from every file in DownloadLog and is printed with the output when
    // an expectation fails.
    for (const auto& e : fs::directory_iterator(servico + "DownloadLog")) log += test::readFileOrEmpty(e.path().string());
    EXPECT_EQ(run->exitCode, 0) << run->out << run->err << log;
    EXPECT_EQ(test::readFileOrEmpty(programas + "alfa.exe"), novoA);
    EXPECT_EQ(test::readFileOrEmpty(programas + "gama.exe"), novoC);
    EXPECT_EQ(versaoArquivo(servico + kPluginName), "5.0.0.0") << "the plug-in was fetched first";
    EXPECT_NE(log.find("Baixando 1 de 2  -  alfa.exe"), std::string::npos) << log;
    EXPECT_NE(log.find("Baixando 2 de 2  -  gama.exe"), std::string::npos) << log;
    EXPECT_NE(log.find("Fim da Atualiza\xE7\xE3o!"), std::string::npos) << log;
    const auto starts = test::fileLines(dir / "starts.txt");
    // The plug-in arrives with this run, so the catalogue came over HTTP and
    // only the two packages went through the plug-in.
    ASSERT_EQ(starts.size(), 2u);
    for (const auto& s : starts) EXPECT_EQ(s, "download_pluguin.exe 7");

    // The rows are on the server: ask it with isql.
    writeFile(dir / "q.sql", "SET HEADING OFF;\nSELECT ARQUIVO, VERSAOSTR, EXTARQSALVO FROM ATUALIZACAO ORDER BY ARQUIVO;\n");
    const std::string isql = findOnPath("isql-fb");
    ASSERT_FALSE(isql.empty());
    // The password is the [TABEXE] SENHA written into the service ini above.
    auto rows = runCaptured({isql, "-q", "-user", "ZULTAVO8", "-password", "tx01", "-i", dir / "q.sql",
                             "127.0.0.1/" + std::to_string(fb.port) + ":" + base + "TABDEF/TABEXE.FDB"},
                            std::chrono::seconds(60));
    ASSERT_TRUE(rows);
    EXPECT_NE(rows->out.find("alfa.exe"), std::string::npos) << rows->out << rows->err;
    EXPECT_NE(rows->out.find("gama.exe"), std::string::npos) << rows->out;
    EXPECT_NE(rows->out.find("2.0.0.0"), std::string::npos) << rows->out;
}

}  // namespace
}  // namespace tavo
