/*
 * Builds the weekly schedule from TAVO.INI and answers whether a half-hour slot may start a run.
 * TCONFDB owns one TAgenda and fills it on construction and on every carregaConf; carregaAgenda
 * resets both tables before marking, so a label removed from the file clears on the next load.
 * slotAllowed needs both the weekday row and the half-hour row marked, and nextAllowedSlot walks
 * forward with it.
 */
#include "service/schedule.hpp"

#include <cstdio>

#include "base/ini.hpp"
#include "base/text.hpp"

namespace tavo {

TAgenda::TAgenda() { reset(); }

// Labels follow the slot index, for example k=3 gives (3-1)/2=1 and an odd k, so "01:00"; the
// six-byte buffer holds "HH:MM" and its terminator.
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
    // A token is marked when a ';' follows it or when the text ends, so "SEG;" marks SEG only, and
    // empty tokens such as the one in ";;" match no row.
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

bool slotAllowed(const TAgenda& agenda, int weekday, int halfHour) {
    // Out-of-range indexes mean "not allowed" rather than an array overrun.
    if (weekday < 0 || weekday >= 7 || halfHour < 0 || halfHour >= 48) return false;
    return agenda.Semana[static_cast<std::size_t>(weekday)].flag == "S" &&
           agenda.Hora[static_cast<std::size_t>(halfHour)].flag == "S";
}

std::optional<DateTime> nextAllowedSlot(const TAgenda& agenda, const DateTime& from) {
    DateTime midnight = from;
    midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
    const int fromMinute = from.hour * 60 + from.minute;
    const double day0 = toDayFraction(midnight);
    // Eight days: today's later slots, the six days after, and today's weekday
    // again for a slot earlier than now.
    for (int d = 0; d <= 7; ++d) {
        DateTime date = fromDayFraction(day0 + d);
        date.hour = date.minute = date.second = date.millisecond = 0;
        // dayOfWeek counts from 1 for Sunday, which matches the row order of Semana.
        const int weekday = dayOfWeek(date) - 1;
        for (int h = 0; h < 48; ++h) {
            // On the first day a slot that began before the current minute is skipped: from 08:10
            // (490), slot 16 (480) is passed over and slot 17 gives 08:30.
            if (d == 0 && h * 30 < fromMinute) continue;
            if (!slotAllowed(agenda, weekday, h)) continue;
            date.hour = h / 2;
            date.minute = h % 2 * 30;
            return date;
        }
    }
    return std::nullopt;
}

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
    // Weekdays are trimmed and upper-cased as a whole, but hours are matched exactly, so "08:00;
    // 12:30" leaves " 12:30" unmarked.
    if (!trim(semana).empty()) markTokens(trim(upperAscii(semana)), agenda.Semana);
    if (!trim(hora).empty()) markTokens(hora, agenda.Hora);
}

}  // namespace tavo
