#include "update/update_text.hpp"

#include <cmath>

namespace tavo {

std::string somenteDigitos(std::string_view texto) {
    std::string out;
    for (char c : texto)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string diferencaDataHora(double dataHoraLocal, double dataHoraWeb) {
    if (dataHoraLocal > dataHoraWeb) return "0";
    // Day fractions carry binary rounding: a difference of exactly one minute
    // must not read as 59.99999 seconds. Work in whole milliseconds.
    const long long ms = std::llround((dataHoraWeb - dataHoraLocal) * 86400000.0);
    const long long totalSeconds = ms / 1000;
    const long long dias = totalSeconds / 86400;
    const long long horas = (totalSeconds % 86400) / 3600;
    const long long minutos = (totalSeconds % 3600) / 60;
    const long long segundos = totalSeconds % 60;
    return std::to_string(dias) + std::to_string(horas) + std::to_string(minutos) + std::to_string(segundos);
}

bool ehNomeDeArquivoSimples(std::string_view nome) {
    if (nome.empty() || nome == "." || nome == "..") return false;
    for (unsigned char c : nome)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace tavo
