/*
 * Builds the aligned module table in two passes. The first pass collects every row as cells: a
 * header of a blank mark column, ARQUIVO and the kModuleColumns names, then each list row's mark,
 * caption and sub-items. The second pass pads each cell to its column's widest text.
 */
#include "app/check_report.hpp"

#include <algorithm>
#include <vector>

namespace tavo {

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "Contábil" is 9 bytes but
// 8 characters.
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

std::string moduleTable(const TfrmListaModulos& lista) {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> header{"", "ARQUIVO"};
    for (auto c : kModuleColumns) header.emplace_back(c);
    cells.push_back(header);
    for (const auto& row : lista.lista) {
        std::vector<std::string> line{row.checked ? "[x]" : "[ ]", row.caption};
        for (const auto& s : row.subItems) line.push_back(s);
        cells.push_back(std::move(line));
    }
    // Widths are the maximum over all rows, the header included.
    std::vector<std::size_t> width(header.size(), 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], characters(line[i]));
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            // The last cell of a row is never padded. The others get their column width minus
            // their own length, plus two blanks: in a column 3 wide, "[x]" is followed by 2
            // blanks.
            if (i + 1 < line.size()) text += std::string(width[i] - characters(line[i]) + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    }
    return out;
}

}  // namespace tavo
