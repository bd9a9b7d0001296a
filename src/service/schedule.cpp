#include "service/schedule.hpp"

#include <cstdio>

#include "base/ini.hpp"
#include "base/text.hpp"

namespace tavo {

TAgenda::TAgenda() { reset(); }

void TAgenda::reset() {
    for (std::size_t i = 0; i < Semana.size(); ++i) Semana[i] = {std::string(kWeekdayLabels[i]), "N"};
    for (std::size_t k = 1; k <= Hora.size(); ++k) {
        char label[6];
        std::snprintf(label, sizeof label, "%02zu:%s", (k - 1) / 2, k % 2 == 1 ? "00" : "30");
        Hora[k - 1] = {label, "N"};
    }
}

template <std::size_t N>
void markTokens(std::string_view value, std::array<AgendaRow, N>& rows) {
    auto mark = [&](const std::string& token) {
        for (auto& row : rows) {
            if (row.label == token) {
                row.flag = "S";
                return;
            }
        }
    };
    std::string token;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == ';') {
            mark(token);
            token.clear();
            continue;
        }
        token += value[i];
        if (i + 1 == value.size()) {
            mark(token);
            token.clear();
        }
    }
}

template void markTokens<7>(std::string_view, std::array<AgendaRow, 7>&);
template void markTokens<48>(std::string_view, std::array<AgendaRow, 48>&);

TCONFDB::TCONFDB(HostEnvironment host) : FAgendaDownload(std::make_unique<TAgenda>()), host_(std::move(host)) {
    carregaConf();
}

void TCONFDB::carregaConf() {
    carregaAgenda(IniFile::load(fileInFolder(caminhoINI(kTavoIni, host_), "tavo.ini")), *FAgendaDownload);
}

void carregaAgenda(const IniFile& ini, TAgenda& agenda) {
    const std::string semana = ini.readString("COFIG", "Download_Semana", "");
    const std::string hora = ini.readString("COFIG", "Download_Hora", "");
    agenda.reset();
    if (!trim(semana).empty()) markTokens(trim(upperAscii(semana)), agenda.Semana);
    if (!trim(hora).empty()) markTokens(hora, agenda.Hora);
}

}  // namespace tavo
