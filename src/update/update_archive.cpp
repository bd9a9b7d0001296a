#include "update/update_archive.hpp"
// Being written.
namespace tavo {
bool gravaArquivosTabEXE(UpdateArchiveContext&, const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, double) { return false; }
}
