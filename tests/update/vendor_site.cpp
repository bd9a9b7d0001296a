/*
 * Builds a loopback vendor site from two script-run servers, an HTTP origin and an FTP server,
 * that serve the same package folders. The constructor creates both servers' folders, so publish
 * and unpublish can write and remove files without creating directories. Each published file goes
 * to the HTTP tree and to the FTP tree, so either protocol returns the same bytes. config() gives
 * the addresses and logins of both download servers, and serviceIni() renders that same config as
 * INI text. publishCatalogue writes VERSAO.XML into a private work folder, zips it with the
 * external zip tool and then publishes the archive.
 */
#include "vendor_site.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/pe_builder.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace tavo::test {

namespace fs = std::filesystem;

namespace {
// The FTP server gets these logins through its environment, and config() hands the same pairs
// back, so the client's logins match the server's.
constexpr const char* kUser1 = "vendor1";
constexpr const char* kPass1 = "senha-um";
constexpr const char* kUser2 = "vendor2";
constexpr const char* kPass2 = "senha-dois";

// Where each server's files live: HTTP under www/, FTP in the account's home.
std::string httpFolder(const std::string& www, int server) {
    // Server 1 differs only by an extra "web/" level, matching the "web/" that config() adds to
    // its HTTP base URL.
    return www + (server == 0 ? "contabilidade/tavo8zip/" : "web/contabilidade/tavo8zip/");
}
std::string ftpFolder(const std::string& root, int server) {
    return root + (server == 0 ? "first/contabilidade/tavo8zip/" : "second/web/contabilidade/tavo8zip/");
}
}  // namespace

std::string peProgram(std::array<std::uint16_t, 4> v, std::size_t codeBytes) {
    PeSpec spec;
    spec.fileVersion = v;
    spec.codeSize = codeBytes;
    return buildPe(spec);
}

void runTool(std::vector<std::string> argv) {
    // Looking the tool up first turns a missing tool into a message with the install hint, instead
    // of a bare spawn failure.
    const std::string found = findOnPath(argv[0]);
    if (found.empty()) throw std::runtime_error(argv[0] + " is not installed (scripts/setup.sh installs it)");
    argv[0] = found;
    // A tool that runs past 120 seconds fails through the error branch below.
    auto r = runCaptured(argv, std::chrono::seconds(120));
    if (!r) throw std::runtime_error(argv[0] + ": " + r.error().message);
    if (r->exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r->out + r->err);
}

void makeZip(const std::string& zipPath, const std::string& folder, const std::vector<std::string>& names) {
    // -j stores bare file names without folders, and -X leaves out extra file attributes.
    std::vector<std::string> argv{"zip", "-X", "-q", "-j", zipPath};
    for (const auto& n : names) argv.push_back(folder + n);
    std::error_code ec;
    // An old archive is removed first, because zip would otherwise add to it rather than replace
    // it.
    fs::remove(zipPath, ec);
    runTool(argv);
}

// The throttle is passed to the FTP script only when it is positive, so zero or a negative value
// means no argument.
VendorSite::VendorSite(long ftpThrottle)
    : http_("http-server.sh"),
      ftp_("ftp-server.sh",
           ftpThrottle > 0 ? std::vector<std::string>{std::to_string(ftpThrottle)} : std::vector<std::string>{},
           {{"FTP_USER1", kUser1}, {"FTP_PASS1", kPass1}, {"FTP_USER2", kUser2}, {"FTP_PASS2", kPass2}}) {
    for (int s : {0, 1}) {
        fs::create_directories(httpFolder(http_.dir() + "www/", s));
        fs::create_directories(ftpFolder(ftp_.dir(), s));
    }
}

// An HTTP failure is reported first, and an empty result means both servers started.
std::string VendorSite::failure() const {
    if (!http_.failure().empty()) return http_.failure();
    return ftp_.failure();
}

ServiceConfig VendorSite::config() const {
    ServiceConfig c;
    // Both servers share one HTTP origin and one FTP port, and they differ in base path, host
    // spelling, domain and login.
    const std::string base = "http://127.0.0.1:" + http_.value("HTTP_PORT") + "/files/";
    const int ftpPort = ftp_.port("FTP_PORT");
    c.servers[0] = {base, "127.0.0.1", ftpPort, "primeiro.test", kUser1, kPass1};
    c.servers[1] = {base + "web/", "localhost", ftpPort, "segundo.test", kUser2, kPass2};
    c.connectTimeoutSeconds = 10;
    c.stallTimeoutSeconds = 20;
    // A zero pause keeps the retry logic but skips the waits between attempts.
    c.retryPauseSeconds = 0;  // retries as in service, without the waits
    return c;
}

std::string VendorSite::serviceIni() const {
    const ServiceConfig c = config();
    std::string s;
    for (int i : {0, 1}) {
        const auto& v = c.servers[static_cast<std::size_t>(i)];
        // Sections are numbered from 1 and lines end with CRLF.
        s += "[SERVIDOR_" + std::to_string(i + 1) + "]\r\nHTTP=" + v.httpBaseUrl + "\r\nFTP=" + v.ftpHost + ":" +
             std::to_string(v.ftpPort) + "\r\nDOMINIO=" + v.domain + "\r\nFTP_USUARIO=" + v.ftpUser +
             "\r\nFTP_SENHA=" + v.ftpPassword + "\r\n";
    }
    // These values repeat those in config() by hand, so a change to one must be made in the other.
    s += "[TRANSFERENCIA]\r\nTEMPO_CONEXAO=10\r\nTEMPO_SEM_PROGRESSO=20\r\nPAUSA_SEGUNDOS=0\r\n";
    return s;
}

std::string VendorSite::packageFolder(int server) const { return httpFolder(http_.dir() + "www/", server); }

void VendorSite::publish(int server, const std::string& name, const std::string& bytes) {
    writeFile(httpFolder(http_.dir() + "www/", server) + name, bytes);
    writeFile(ftpFolder(ftp_.dir(), server) + name, bytes);
}

void VendorSite::unpublish(int server, const std::string& name) {
    std::error_code ec;
    // Errors are ignored, so removing a file that is not published does nothing.
    fs::remove(httpFolder(http_.dir() + "www/", server) + name, ec);
    fs::remove(ftpFolder(ftp_.dir(), server) + name, ec);
}

void VendorSite::publishCatalogue(int server, const std::vector<CatalogueEntry>& entries) {
    // Each server gets its own work folder, so building one server's catalogue never overwrites
    // the other's files.
    const std::string folder = work_.path() + "cat" + std::to_string(server) + "/";
    fs::create_directories(folder);
    writeFile(folder + "VERSAO.XML", catalogueXml(entries));
    makeZip(folder + "versao.zip", folder, {"VERSAO.XML"});
    publish(server, "versao.zip", readFileOrEmpty(folder + "versao.zip"));
}

}  // namespace tavo::test
