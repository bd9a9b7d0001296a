/*
 * Sums up a saved run log by splitting its text into lines and matching each line against the
 * headline texts. The first failure headline, together with a nearby "Erro" line, is kept as the
 * failure text. Later lines can overwrite `available`, while each "not updated" line adds one to
 * the count.
 */
#include "update/run_messages.hpp"

#include <cstdlib>
#include <vector>

#include "base/text.hpp"

namespace tavo {

namespace {
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
}  // namespace

RunLogOutcome readRunLogOutcome(std::string_view text) {
    RunLogOutcome o;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // For a CR LF pair the CR is skipped, so only the LF ends the line, while a lone CR or a
        // lone LF each end a line; text ending in a line end yields one final empty line.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF is one line end
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        if (startsWith(l, kFalhaVerificacao) || startsWith(l, kFalhaDownload) ||
            l.find(kOperacaoCancelada) != std::string_view::npos) {
            // Only the first failure sets the text, but every later failure still keeps `failed`
            // true.
            if (!o.failed) {
                o.failure = std::string(l);
                // The reason follows the headline after blank lines ("Erro: ...").
                for (std::size_t k = i + 1; k < lines.size() && k <= i + 3; ++k) {
                    if (startsWith(lines[k], "Erro")) {
                        o.failure += " " + lines[k];
                        break;
                    }
                }
            }
            o.failed = true;
        } else if (startsWith(l, kNenhumaAtualizacao)) {
            o.nothingNew = true;
        } else if (startsWith(l, "Existe 1 Arquivo Dispon")) {
            o.available = 1;
        } else if (startsWith(l, "Existem ") && l.find(" Arquivos Dispon") != std::string_view::npos) {
            // substr(8) skips "Existem " and atoi reads the leading digits: "Existem 12 Arquivos
            // Disponíveis" gives 12, and a non-numeric count gives 0.
            o.available = std::atoi(std::string(l.substr(8)).c_str());
        } else if (startsWith(l, kNaoAtualizado)) {
            ++o.notUpdated;
        } else if (startsWith(l, kFimAtualizacao)) {
            o.downloadEnded = true;
        }
    }
    return o;
}

}  // namespace tavo
