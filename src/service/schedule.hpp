#pragma once
// The weekly download schedule: on which weekdays and in which half-hour slots
// a scheduled run may begin. Stored in TAVO.INI, section "COFIG" (spelled so),
// keys "Download_Semana" (e.g. SEG;QUA;SEX) and "Download_Hora" (e.g.
// 08:00;12:30); reloaded at every tick.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "base/ini.hpp"
#include "host/paths.hpp"

namespace tavo {

// The weekday rows' labels, Sunday first (the order dayOfWeek counts in).
inline constexpr std::array<std::string_view, 7> kWeekdayLabels{"DOM", "SEG", "TER", "QUA", "QUI", "SEX", "SAB"};

struct AgendaRow {
    std::string label;
    std::string flag = "N";  // "S": scheduled
};

class TAgenda {
public:
    TAgenda();
    std::array<AgendaRow, 7> Semana;  // "DOM" ... "SAB", Sunday first
    std::array<AgendaRow, 48> Hora;   // "00:00", "00:30", ... "23:30"
    void reset();                     // every label in place, every flag "N"
};

class TCONFDB {
public:
    explicit TCONFDB(HostEnvironment host);  // loads the schedule
    // Reloads both tables from TAVO.INI; a missing file, section or key, an
    // unknown label or an empty list leave the rows at "N". Never fails.
    void carregaConf();
    TAgenda& AgendaDownload() { return *FAgendaDownload; }
    const TAgenda& AgendaDownload() const { return *FAgendaDownload; }

private:
    std::unique_ptr<TAgenda> FAgendaDownload;
    HostEnvironment host_;
};

// Both tables from TAVO.INI's text, as carregaConf does.
void carregaAgenda(const IniFile& ini, TAgenda& agenda);

// True when a scheduled run may begin in the half hour `halfHour` (0: 00:00,
// 47: 23:30) of weekday `weekday` (0: Sunday): both rows marked.
bool slotAllowed(const TAgenda& agenda, int weekday, int halfHour);

// The first minute at or after `from` (seconds ignored) in which the tick
// would start a scheduled run; none when the schedule allows no slot.
std::optional<DateTime> nextAllowedSlot(const TAgenda& agenda, const DateTime& from);

// Marks the rows whose labels equal the ";"-separated tokens of `value`
// exactly (tokens are not trimmed). Exposed for tests.
template <std::size_t N>
void markTokens(std::string_view value, std::array<AgendaRow, N>& rows);

}  // namespace tavo
