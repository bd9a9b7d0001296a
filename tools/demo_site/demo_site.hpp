#pragma once
// The demo vendor's download site: one release of a small suite (programs, a
// library, a help file, a read-me compared by date, an installer) with the
// catalogue that describes it and the archive libraries every run keeps
// current, written into the folder an HTTP server publishes.
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "catalogue_xml.hpp"

namespace tavo::demo {

// Which download server's tree: the first serves its package folder under
// "contabilidade/tavo8zip/", the second under "web/contabilidade/tavo8zip/".
enum class Server { First, Second };

struct Site {
    std::string packageFolder;                    // ends with "/"
    std::vector<test::CatalogueEntry> catalogue;  // as published in versao.zip
};

// Writes release `release` into `www` (the folder the HTTP server serves),
// overwriting what an earlier release wrote there (every
// release publishes the same names; one program is newer in each). Each file is written to a
// temporary name and renamed, so a client never fetches half a file. Packages
// are zip archives whose entries carry the catalogue's date and time as their
// modification time, as the vendor's packaging does; the installer entry is
// executable.
Expected<Site> writeSite(const std::string& www, Server server, int release);

}  // namespace tavo::demo
