/*
 * Checks how a download server row from ServiceConfig is chosen and turned into addresses. A
 * setting of 0 picks the second row and any other value picks the first. Package URLs are
 * lower-cased and percent-encoded under contabilidade/tavo8zip/. An FTP host equal to the first
 * row's host picks that row, and any other text picks the second. FTP folder URLs encode the
 * leading slash as %2F.
 */
#include "transfer/download_servers.hpp"

#include <gtest/gtest.h>

namespace tavo {
namespace {

ServiceConfig twoServers() {
    ServiceConfig c;
    c.servers[0] = {"http://Downloads.Example.com/", "ftp.example.com", 21, "example.com", "usuarioftp1", "p1"};
    c.servers[1] = {"http://www.example.net/web/", "ftp.example.net", 2121, "example.net", "usuario02", "p2"};
    return c;
}

TEST(DownloadServers, SettingChoosesTheRow) {
    const auto c = twoServers();
    // 1, 2, -1 and 77 all pick the first row; only 0 picks the second.
    for (int v : {1, 2, -1, 77}) EXPECT_EQ(chooseDownloadServer(c, v).domain, "example.com") << v;
    EXPECT_EQ(chooseDownloadServer(c, 0).domain, "example.net");
}

TEST(DownloadServers, PackageUrlsAreLowerCaseAndEncoded) {
    EXPECT_EQ(packageUrl("http://Downloads.Example.com/", "VERSAO.ZIP"),
              "http://downloads.example.com/contabilidade/tavo8zip/versao.zip");
    EXPECT_EQ(packageUrl("http://www.example.net/web/", "Folha Pagamento#2.zip"),
              "http://www.example.net/web/contabilidade/tavo8zip/folha%20pagamento%232.zip");
    // Only ASCII letters change case; other characters are carried as UTF-8 bytes.
    EXPECT_EQ(packageUrl("http://h/", "Balanço.zip"), "http://h/contabilidade/tavo8zip/balan%C3%A7o.zip");
    // "?" and "%" are encoded as %3F and %25, so neither is read as a query or an escape.
    EXPECT_EQ(packageUrl("http://h/", "a?b%c.zip"), "http://h/contabilidade/tavo8zip/a%3Fb%25c.zip");
}

TEST(DownloadServers, FtpSiteByExactHostComparison) {
    const auto c = twoServers();
    const auto first = ftpSiteFor(c, "ftp.example.com");
    EXPECT_EQ(first.baseFolder, "/contabilidade/");
    EXPECT_EQ(first.user, "usuarioftp1");
    EXPECT_EQ(first.port, 21);
    // Any other text, the first host in other letters included, is the second server.
    for (const char* other : {"ftp.example.net", "FTP.example.com", "elsewhere"}) {
        const auto s = ftpSiteFor(c, other);
        // The second server's folder is "/Web/contabilidade/" with a capital W, although its URL
        // path is "/web/".
        EXPECT_EQ(s.baseFolder, "/Web/contabilidade/") << other;
        EXPECT_EQ(s.user, "usuario02") << other;
        EXPECT_EQ(s.port, 2121) << other;
        // The host text is passed through as given, even when it differs from the configured host.
        EXPECT_EQ(s.host, other);
    }
}

TEST(DownloadServers, FtpFolderUrlsStartAtTheServersRoot) {
    // The %2F makes the path start at the server's root instead of the login folder.
    EXPECT_EQ(ftpFolderUrl("h", 21, "/web/contabilidade/tavo8zip/"), "ftp://h:21/%2Fweb/contabilidade/tavo8zip/");
    // A trailing "/" is added when the folder lacks one.
    EXPECT_EQ(ftpFolderUrl("h", 2121, "/Contab_Corvanti/www/PR/teste"), "ftp://h:2121/%2FContab_Corvanti/www/PR/teste/");
    EXPECT_EQ(ftpFolderUrl("h", 21, "/"), "ftp://h:21/%2F");
    EXPECT_EQ(ftpFolderUrl("h", 21, "/a b/"), "ftp://h:21/%2Fa%20b/");
}

}  // namespace
}  // namespace tavo
