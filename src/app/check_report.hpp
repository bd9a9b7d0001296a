#pragma once
// The module list as an operator reads it at a terminal: an aligned table, one
// row per update file, followed by the count line.
#include <string>

#include "update/module_list.hpp"

namespace tavo {

// "[x]" marks a row to be downloaded. Columns are as wide as their widest
// text (counted in characters, not bytes), separated by two blanks.
std::string moduleTable(const TfrmListaModulos& lista);

}  // namespace tavo
