#pragma once
// The vendor's side of the version catalogue: VERSAO.XML written as the
// vendor's publishing tool writes it (a client data-set packet with the ten
// columns). Header-only so that the test suite and the demo site generator
// (tools/demo_site) publish catalogues the same way.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.hpp"
#include "dataset/catalogue_fixture.hpp"

namespace tavo::test {

struct CatalogueEntry {
    std::string arquivo;
    std::string descricao;
    std::optional<double> versao = 0;  // nothing: the attribute is left out
    std::string versaoStr;
    DateTime data{2024, 3, 15, 10, 0, 0};  // DATA and HORA
    double tamanho = 1536.5;
    std::string estado = "XX";
    std::string usuario = "publicador";
    std::optional<DateTime> upload;
    std::string sha256;  // the optional SHA256 column: written when any entry has one
};

namespace catalogue_detail {
inline std::string attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + value + "\"";
}
inline std::string packetDate(const DateTime& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
    return b;
}
inline std::string packetTime(const DateTime& d) {
    char b[24];
    std::snprintf(b, sizeof b, "%02d:%02d:%05d", d.hour, d.minute, d.second * 1000 + d.millisecond);
    return b;
}
inline std::string number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}
}  // namespace catalogue_detail

// A catalogue entry for a program of this version (VERSAO = its digits).
inline CatalogueEntry versionedEntry(std::string arquivo, std::string descricao, std::array<std::uint16_t, 4> v) {
    CatalogueEntry e;
    e.arquivo = std::move(arquivo);
    e.descricao = std::move(descricao);
    const std::string digits =
        std::to_string(v[0]) + std::to_string(v[1]) + std::to_string(v[2]) + std::to_string(v[3]);
    e.versao = std::stod(digits);
    e.versaoStr =
        std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
    return e;
}

// An entry compared by date.
inline CatalogueEntry datedEntry(std::string arquivo, std::string descricao, DateTime when) {
    CatalogueEntry e;
    e.arquivo = std::move(arquivo);
    e.descricao = std::move(descricao);
    e.versao = 0;
    e.data = when;
    return e;
}

// The VERSAO.XML text of the entries. Texts are written as they are: entries
// must not hold XML's special characters.
inline std::string catalogueXml(const std::vector<CatalogueEntry>& entries) {
    using namespace catalogue_detail;
    bool comSha256 = false;
    for (const auto& e : entries) comSha256 = comSha256 || !e.sha256.empty();
    std::string metadata = catalogueMetadata();
    if (comSha256)
        metadata.insert(metadata.find("</FIELDS>"), R"(<FIELD attrname="SHA256" fieldtype="string" WIDTH="64"/>)");
    std::string s = R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0">)" + metadata + "<ROWDATA>";
    for (const auto& e : entries) {
        s += "<ROW" + attr("ARQUIVO", e.arquivo) + attr("DESCRICAO", e.descricao);
        if (e.versao) s += attr("VERSAO", number(*e.versao));
        s += attr("VERSAOSTR", e.versaoStr) + attr("DATA", packetDate(e.data)) + attr("HORA", packetTime(e.data)) +
             attr("TAMANHO", number(e.tamanho)) + attr("ESTADO", e.estado) + attr("USUARIO", e.usuario);
        if (e.upload) s += attr("DATAHORAUPLOAD", packetDate(*e.upload) + "T" + packetTime(*e.upload));
        if (!e.sha256.empty()) s += attr("SHA256", e.sha256);
        s += "/>";
    }
    return s + "</ROWDATA></DATAPACKET>";
}

}  // namespace tavo::test
