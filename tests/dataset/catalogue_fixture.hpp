/*
 * Builds catalogue DATAPACKET XML text in the form the dataset and filter tests load: a METADATA
 * block with ten fixed column definitions, then one ROW element per row with values as attributes.
 * catalogueRow fills every column except three with fixed values, and cataloguePacket wraps rows
 * and an optional prolog into a whole packet.
 */
#pragma once
// Packets shaped like the ones the vendor's Windows tools write.
#include <string>
#include <string_view>
#include <vector>

namespace tavo::test {

// The METADATA of a catalogue, as written on Windows (no XML declaration).
inline std::string catalogueMetadata(std::string_view versaoType = "r8") {
    // The type of VERSAO is a parameter so a test can declare it as something other than "r8" and
    // check that the load is refused.
    return std::string(R"(<METADATA><FIELDS>)"
                       R"(<FIELD attrname="ARQUIVO" fieldtype="string" WIDTH="60"/>)"
                       R"(<FIELD attrname="DESCRICAO" fieldtype="string" WIDTH="80"/>)"
                       R"(<FIELD attrname="VERSAO" fieldtype=")") +
           std::string(versaoType) +
           R"("/>)"
           R"(<FIELD attrname="VERSAOSTR" fieldtype="string" WIDTH="30"/>)"
           R"(<FIELD attrname="DATA" fieldtype="date"/>)"
           R"(<FIELD attrname="HORA" fieldtype="time"/>)"
           R"(<FIELD attrname="TAMANHO" fieldtype="r8"/>)"
           R"(<FIELD attrname="ESTADO" fieldtype="string" WIDTH="2"/>)"
           R"(<FIELD attrname="USUARIO" fieldtype="string" WIDTH="60"/>)"
           R"(<FIELD attrname="DATAHORAUPLOAD" fieldtype="dateTime"/>)"
           R"(</FIELDS><PARAMS/></METADATA>)";
}

// The prolog comes before DATAPACKET so a test can add an XML declaration or a byte-order mark;
// the row text is pasted in without escaping.
inline std::string cataloguePacket(const std::vector<std::string>& rows, std::string_view prolog = "") {
    std::string s = std::string(prolog) + R"(<DATAPACKET Version="2.0">)" + catalogueMetadata() + "<ROWDATA>";
    for (const auto& r : rows) s += "<ROW " + r + "/>";
    return s + "</ROWDATA></DATAPACKET>";
}

// One catalogue row with the given name, description and state.
inline std::string catalogueRow(std::string_view arquivo, std::string_view descricao, std::string_view estado) {
    // Dates are written as yyyymmdd, and times as hh:nn:ss followed directly by three millisecond
    // digits, so "10:00:00000" is ten o'clock sharp. The arguments must not contain a double
    // quote, because they are placed inside double-quoted attributes as given.
    return "ARQUIVO=\"" + std::string(arquivo) + "\" DESCRICAO=\"" + std::string(descricao) +
           "\" VERSAO=\"8100123\" VERSAOSTR=\"8.1.0.123\" DATA=\"20240105\" HORA=\"10:00:00000\" TAMANHO=\"1536\" "
           "ESTADO=\"" + std::string(estado) + "\" USUARIO=\"publicador\" DATAHORAUPLOAD=\"20240105T10:30:15250\"";
}

}  // namespace tavo::test
