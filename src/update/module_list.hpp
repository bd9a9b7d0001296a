#pragma once
// The module list: the working table of a run, one row per update file, with
// the versions and dates on the server and on this machine and a check mark
// that means "download". It is never drawn in the service; operator commands
// print it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/service_settings.hpp"
#include "dataset/client_data_set.hpp"

namespace tavo {

// Column captions, in order after the file name.
inline constexpr std::array<std::string_view, 5> kModuleColumns{
    "MÓDULOS DO SISTEMA", "Vrs. / Data Web", "Vrs. / Data PC", "Tamanho Web", "Data UpLoad"};

enum ModuleColumn : std::size_t { kColDescricao = 0, kColVersaoWeb, kColVersaoPC, kColTamanhoWeb, kColDataUpload };

struct ModuleRow {
    std::string caption;                    // the file name
    std::array<std::string, 5> subItems;    // the five columns above
    bool checked = false;                   // to be downloaded
};

class TfrmListaModulos {
public:
    static constexpr const char* kCaption = "frmListaModulos";
    std::vector<ModuleRow> lista;

    // A row with the file name, the description and four empty columns, unmarked.
    ModuleRow& addRow(std::string caption, std::string descricao);
    void clear() { lista.clear(); }
    std::size_t checkedCount() const;
};

// The suite's modules as shipped: 60 (file name, description) pairs in their
// fixed order, file names in upper case. Used only when no catalogue is there yet.
struct BuiltInModule {
    std::string_view arquivo;
    std::string_view descricao;
};
const std::array<BuiltInModule, 60>& builtInModules();

// The list's starting content: the rows of versao.xml in the catalogue folder
// (CAM_TABDEF), filtered by state and ordered by description, or, when there is
// no catalogue, the built-in rows with lower-case names. `cdsXML` is left
// closed, also when loading fails; a catalogue that cannot be loaded throws.
void carregaModulos(TfrmListaModulos& frmListaModulos, std::optional<ClientDataSet>& cdsXML,
                    const ServiceSettings& settings);

// The catalogue file of a folder, "versao.xml" in whatever letter case it is
// on disk (the vendor's archive holds "VERSAO.XML").
std::string catalogueFileIn(const std::string& folderWithSeparator);

}  // namespace tavo
