// Writes what the whole-run benchmark's vendor site needs besides the
// packages: a catalogue of N modules compared by date (mod00.exe ...), so a
// run with an empty program folder fetches every one, with the two archive
// libraries' entries, and those libraries as PE files of the catalogue's
// version (the service folder holds them, so nothing else is fetched).
//   update_bench_site OUTDIR N
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check_fixture.hpp"
#include "support/test_support.hpp"
#include "vendor_site.hpp"

int main(int argc, char** argv) {
    using namespace tavo::test;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR MODULES\n", argv[0]);
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    const int n = std::atoi(argv[2]);
    std::vector<CatalogueEntry> entries;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "mod%02d.exe", i);
        entries.push_back(datedEntry(name, std::string("Modulo ") + name, {2024, 3, 15, 10, 0, 0}));
    }
    writeFile(out + "VERSAO.XML", catalogueXml(withLibraries(entries)));
    writeFile(out + "7z.dll", peProgram(kLib7zVersion));
    writeFile(out + "7za.dll", peProgram(kLib7zVersion));
    return 0;
}
