#pragma once
// The version catalogue VERSAO.XML: the vendor's list of update files, one row
// per file, loaded into a ClientDataSet with its ten columns checked.
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "dataset/client_data_set.hpp"

namespace tavo {

inline constexpr std::string_view kCatalogueFileName = "VERSAO.XML";
inline constexpr std::string_view kCatalogueArchiveName = "versao.zip";

// The optional column with each package's SHA-256 (64 hex digits, the digest
// of the file the loop fetches: "modulo.zip" for "modulo.exe"). A catalogue
// without it, or a row with it empty, is used as before.
inline constexpr std::string_view kCatalogueSha256Column = "SHA256";

// The ten columns every catalogue carries, with their packet type codes.
const std::vector<RequiredField>& catalogueFields();

// Loads VERSAO.XML (or any packet path) and checks the ten columns.
Expected<ClientDataSet> loadCatalogue(const std::string& path);

// The fixed filter that keeps the updater's own files and beta copies out of
// the list, followed by the state part when the state setting is neither empty
// nor "TODOS". The state is quoted, so any text in the setting stays a value.
std::string catalogueFilter(std::string_view opcEstado);

// The state filter alone (" ESTADO = 'XX' OR ESTADO = '<state>'"), empty when
// the state setting is empty or "TODOS".
std::string stateFilter(std::string_view opcEstado);

}  // namespace tavo
