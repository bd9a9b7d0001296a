#pragma once
// A vendor's download site on loopback for the update engine's tests: the two
// download servers' HTTP trees (served by scripts/http-server.sh) and FTP
// homes (scripts/ftp-server.sh), a catalogue made into versao.zip by the real
// zip tool, and packages of real PE files with chosen versions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/service_config.hpp"
#include "catalogue_xml.hpp"
#include "support/script_server.hpp"

namespace tavo::test {

// A small PE program with this file version.
std::string peProgram(std::array<std::uint16_t, 4> v, std::size_t codeBytes = 0);

// Runs a program to its end (a tool that makes archives); throws when it fails.
void runTool(std::vector<std::string> argv);
// Makes `zipPath` holding the named files of `folder` (zip -X -q -j).
void makeZip(const std::string& zipPath, const std::string& folder, const std::vector<std::string>& names);

class VendorSite {
public:
    // Starts the HTTP origin and the FTP server; check failure() first. A
    // throttle (bytes per second, 0 for none) slows the FTP server's
    // downloads, so that a transfer lasts long enough to be interrupted.
    explicit VendorSite(long ftpThrottle = 0);
    std::string failure() const;

    // Both download servers as DOWNLOAD_TAVO8_SV.ini would give them.
    ServiceConfig config() const;
    // The INI text of the same settings, for a service folder.
    std::string serviceIni() const;

    // Publishes the catalogue as versao.zip (and the libraries' entries are
    // the caller's business) on server 0 (first) or 1 (second).
    void publishCatalogue(int server, const std::vector<CatalogueEntry>& entries);
    // Publishes a file in the package folder of a server (HTTP and FTP).
    void publish(int server, const std::string& name, const std::string& bytes);
    void unpublish(int server, const std::string& name);
    // The package folder of a server on the HTTP side.
    std::string packageFolder(int server) const;

    int httpPort() const { return http_.port("HTTP_PORT"); }
    // The HTTP origin's folder (requests.log, sent.log).
    std::string httpRoot() const { return http_.dir(); }
    // The FTP server's folder (ftp.log: "RETR ... bytes=N" for each download).
    std::string ftpRoot() const { return ftp_.dir(); }

private:
    ScriptServer http_;
    ScriptServer ftp_;
    TempDir work_;
};

}  // namespace tavo::test
