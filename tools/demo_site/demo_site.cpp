#include "demo_site.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "base/files.hpp"
#include "platform/pe_builder.hpp"

namespace tavo::demo {
namespace {

using test::CatalogueEntry;

// A catalogue date read as this machine's local time, as the service reads
// DATA and HORA. `plusDays` may carry over months and years.
struct LocalTime {
    DateTime when;
    std::time_t epoch = 0;
};
LocalTime localTime(const DateTime& d, int plusDays = 0) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day + plusDays;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);  // also normalises tm
    return {DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0}, t};
}

struct ZipEntry {
    std::string name;
    std::string bytes;
    int perm = 0644;
    std::time_t mtime = 0;
};

la_ssize_t appendToString(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

Expected<std::string> zipArchive(const std::vector<ZipEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), &archive_entry_free);
    if (!a || !e) return unexpected("libarchive: out of memory");
    std::string out;
    auto failed = [&](const char* what) {
        return unexpected(std::string("zip: ") + what + ": " + (archive_error_string(a.get()) ? archive_error_string(a.get()) : "?"));
    };
    // Zip needs no padding of the last block (libarchive pads tar-style by default).
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK || archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK)
        return failed("format");
    if (archive_write_open(a.get(), &out, nullptr, appendToString, nullptr) != ARCHIVE_OK) return failed("open");
    for (const auto& z : entries) {
        archive_entry_clear(e.get());
        archive_entry_set_pathname(e.get(), z.name.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), z.perm);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(z.bytes.size()));
        archive_entry_set_mtime(e.get(), z.mtime, 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return failed(z.name.c_str());
        if (archive_write_data(a.get(), z.bytes.data(), z.bytes.size()) != static_cast<la_ssize_t>(z.bytes.size()))
            return failed(z.name.c_str());
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) return failed("close");
    return out;
}

std::string peFile(std::array<std::uint16_t, 4> version, std::size_t codeBytes) {
    test::PeSpec spec;
    spec.fileVersion = version;
    spec.productVersion = {version[0], version[1], 0, 0};
    spec.codeSize = codeBytes;
    return test::buildPe(spec);
}

// One published file: its catalogue entry, the file a client installs, and
// the package the site serves for it (the file itself when `zipped` is false).
struct Item {
    CatalogueEntry entry;
    std::string contents;
    std::string package;
    bool zipped = true;
    int perm = 0644;
};

// The first release's date; every later one publishes a week after the one before.
const DateTime kPublished{2025, 3, 3, 9, 0, 0};

// An installer a Linux host can run: it leaves a note in its own folder that
// says when and with which arguments it ran.
constexpr const char* kInstaller =
    "#!/bin/sh\n"
    "# Demo installer of the suite's components: records that it ran.\n"
    "note=\"$(dirname \"$0\")/instalador_executado.txt\"\n"
    "printf '%s instalador executado com: %s\\n' \"$(date '+%d/%m/%Y %H:%M:%S')\" \"$*\" >>\"$note\"\n";

constexpr const char* kReadMe =
    "Novidades desta versao\r\n"
    "\r\n"
    "- Contabilidade: novos relatorios de prestacao de contas.\r\n"
    "- Orcamento: importacao da lei orcamentaria.\r\n"
    "- Tesouraria: conciliacao bancaria por arquivo.\r\n";

std::vector<Item> release(int n) {
    auto versioned = [](const char* arquivo, const char* descricao, std::array<std::uint16_t, 4> v, DateTime when,
                        std::size_t codeBytes, const char* package) {
        Item it{test::versionedEntry(arquivo, descricao, v), peFile(v, codeBytes), package};
        it.entry.data = when;
        return it;
    };
    auto dated = [](const char* arquivo, const char* descricao, DateTime when, std::string contents, const char* package) {
        return Item{test::datedEntry(arquivo, descricao, when), std::move(contents), package};
    };
    // contabil.exe is the program every release after the first makes newer.
    const LocalTime novo = localTime(kPublished, 7 * (n - 1));
    std::vector<Item> items;
    items.push_back(versioned("contabil.exe", "Contabilidade Pública",
                              {8, 1, 0, static_cast<std::uint16_t>(120 + n - 1)}, novo.when, 48 * 1024, "contabil.zip"));
    items.push_back(versioned("orcamento.exe", "Orçamento e Planejamento", {8, 1, 0, 95}, {2025, 2, 24, 14, 30, 0},
                              40 * 1024, "orcamento.zip"));
    items.push_back(versioned("tesouraria.exe", "Tesouraria", {8, 0, 3, 40}, {2025, 2, 10, 11, 15, 0}, 32 * 1024,
                              "tesouraria.zip"));
    items.push_back(versioned("relatorios.dll", "Biblioteca de Relatórios", {8, 1, 0, 7}, {2025, 2, 24, 14, 30, 0},
                              24 * 1024, "relatorios.zip"));
    std::string help = "ITSF";  // a compiled help file's signature, then pages
    for (int i = 0; i < 200; ++i) help += "<p>Ajuda do sistema, tópico " + std::to_string(i) + ".</p>\n";
    items.push_back(dated("ajuda.chm", "Ajuda do Sistema", {2025, 1, 20, 8, 0, 0}, help, "ajuda.zip"));
    Item leia = dated("leia.txt", "Leia-me: Novidades da Versão", {2025, 2, 24, 14, 30, 0}, kReadMe, "leia.txt");
    leia.zipped = false;
    items.push_back(std::move(leia));
    Item installer = dated("instalador_tavo8_1.exe", "Instalador de Componentes", {2025, 2, 24, 14, 30, 0},
                           kInstaller, "instalador_tavo8_1.zip");
    installer.perm = 0755;
    items.push_back(std::move(installer));
    // The archive libraries travel as they are, next to the packages.
    const std::pair<const char*, const char*> libraries[] = {{"7z.dll", "Compactador 7-Zip"},
                                                             {"7za.dll", "Compactador 7-Zip (autônomo)"}};
    for (const auto& [lib, descricao] : libraries) {
        Item it = versioned(lib, descricao, {9, 20, 0, 0}, {2024, 11, 4, 10, 0, 0}, 8 * 1024, lib);
        it.zipped = false;
        items.push_back(std::move(it));
    }
    for (auto& it : items) {
        it.entry.upload = it.entry.data;
        it.entry.usuario = "equipe.versoes";
    }
    return items;
}

// Builds every package and fills TAMANHO (KB of what the site serves).
Expected<std::vector<std::pair<Item, std::string>>> packages(int n) {
    std::vector<std::pair<Item, std::string>> out;
    for (auto& it : release(n)) {
        std::string bytes = it.contents;
        if (it.zipped) {
            auto zip = zipArchive({{it.entry.arquivo, it.contents, it.perm, localTime(it.entry.data).epoch}});
            if (!zip) return unexpected(zip.error());
            bytes = std::move(*zip);
        }
        it.entry.tamanho = std::round(static_cast<double>(bytes.size()) / 1024.0 * 100.0) / 100.0;
        out.emplace_back(std::move(it), std::move(bytes));
    }
    return out;
}

}  // namespace

Expected<Site> writeSite(const std::string& www, Server server, int releaseNumber) {
    if (releaseNumber < 1) return unexpected("the release number starts at 1");
    Site site;
    site.packageFolder =
        withTrailingSeparator(www) + (server == Server::First ? "contabilidade/tavo8zip/" : "web/contabilidade/tavo8zip/");
    if (!forceDirectories(site.packageFolder)) return unexpected("cannot create " + site.packageFolder);
    auto built = packages(releaseNumber);
    if (!built) return unexpected(built.error());

    // Packages first, the catalogue last: a client that already sees the new
    // catalogue must find the packages it names.
    for (const auto& [item, bytes] : *built) {
        auto written = writeFileAtomic(site.packageFolder + item.package, bytes);
        if (!written) return unexpected(written.error());
        site.catalogue.push_back(item.entry);
    }
    const std::time_t newest = localTime(kPublished, 7 * (releaseNumber - 1)).epoch;
    auto versao = zipArchive({{"VERSAO.XML", test::catalogueXml(site.catalogue), 0644, newest}});
    if (!versao) return unexpected(versao.error());
    auto written = writeFileAtomic(site.packageFolder + "versao.zip", *versao);
    if (!written) return unexpected(written.error());
    return site;
}

}  // namespace tavo::demo
