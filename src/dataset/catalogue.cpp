#include "dataset/catalogue.hpp"

namespace tavo {

const std::vector<RequiredField>& catalogueFields() {
    // Built on the first call and returned by reference, so every caller shares one list.
    static const std::vector<RequiredField> fields{
        {"ARQUIVO", "string"}, {"DESCRICAO", "string"}, {"VERSAO", "r8"},   {"VERSAOSTR", "string"},
        {"DATA", "date"},      {"HORA", "time"},        {"TAMANHO", "r8"},  {"ESTADO", "string"},
        {"USUARIO", "string"}, {"DATAHORAUPLOAD", "dateTime"},
    };
    return fields;
}

Expected<ClientDataSet> loadCatalogue(const std::string& path) {
    return ClientDataSet::loadFromFile(path, catalogueFields());
}

namespace {
bool allStates(std::string_view opcEstado) { return opcEstado.empty() || opcEstado == "TODOS"; }
}  // namespace

std::string catalogueFilter(std::string_view opcEstado) {
    // Blanks kept as the system has always written this expression.
    std::string f =
        " (ARQUIVO <> 'beta*') AND  (ARQUIVO <> 'download.exe') AND (ARQUIVO <> 'download_pluguin.exe') AND "
        "(ARQUIVO <> '7z.dll') AND (ARQUIVO <> '7za.dll') AND  (ARQUIVO <> 'betadownload.exe') AND "
        "(ARQUIVO <> 'betadownload_pluguin.exe') AND (ARQUIVO <> 'beta7z.dll') AND (ARQUIVO <> 'beta7za.dll') ";
    if (!allStates(opcEstado)) f += " AND (ESTADO = 'XX' OR ESTADO = " + quoteFilterText(opcEstado) + ")";
    return f;
}

std::string stateFilter(std::string_view opcEstado) {
    if (allStates(opcEstado)) return {};
    return " ESTADO = 'XX' OR ESTADO = " + quoteFilterText(opcEstado);
}

}  // namespace tavo
