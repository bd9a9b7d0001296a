#pragma once
// The service object: owns the schedule timer, the run log, the schedule and
// the service settings; its tick starts a run in a scheduled minute and saves
// the run log. Everything runs on the event loop's thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.hpp"
#include "base/event_log.hpp"
#include "base/run_log.hpp"
#include "base/service_settings.hpp"
#include "host/paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_loop.hpp"
#include "service/schedule.hpp"
#include "update/update_work.hpp"

namespace tavo {

inline constexpr const char* kServiceKeyName = "dmDOWNLOAD_TAVO8_SV";
inline constexpr const char* kServiceDisplayName = "DOWNLOAD_TAVO8_SV";
inline constexpr const char* kRunLogFolder = "DownloadLog";
inline constexpr std::chrono::milliseconds kTickInterval{60000};

// The hidden window that holds the run log and the last authentication's transcript.
struct TfrmMemo {
    RunLog memoMsg;
    RunLog memoAutenticaUsuarioWindows;
};

struct ServiceDeps {
    HostEnvironment host;          // the service folder and the environment
    const Clock& clock;
    EventLoop& loop;
    EventLog& eventLog;
    FormatSettings format;         // "DD/MM/YYYY" dates and "HH:MM" times in the tick
    UpdateWork& work;
    std::chrono::milliseconds tickInterval = kTickInterval;
};

class TdmDOWNLOAD_TAVO8_SV {
public:
    explicit TdmDOWNLOAD_TAVO8_SV(ServiceDeps deps);
    ~TdmDOWNLOAD_TAVO8_SV();
    TdmDOWNLOAD_TAVO8_SV(const TdmDOWNLOAD_TAVO8_SV&) = delete;
    TdmDOWNLOAD_TAVO8_SV& operator=(const TdmDOWNLOAD_TAVO8_SV&) = delete;

    // Life cycle: create (objects, first settings load), start (timer on),
    // stop (timer off; a run in progress is not touched), destroy (saves the
    // lines still in the run log, frees the objects). Errors inside
    // ServiceCreate go to the event log; the objects made so far remain.
    void ServiceCreate();
    void ServiceStart();
    void ServiceStop();
    void ServiceDestroy();

    // The tick as the timer runs it: errors that escape it go to the event log.
    void onTimer();
    // The tick itself; may throw (the caller is the general handler).
    // A slot is one local (date, half-hour) occurrence of a scheduled weekday,
    // and each is answered for once: by a run, or by the "em uso" message when
    // a run is already in progress. When the local clock goes back by up to
    // three hours (daylight saving ends), the minutes it repeats were answered
    // for already and start nothing; when it skips ahead by up to three hours
    // more than time went by (daylight saving begins), the slots it skipped are
    // due at the first tick after the jump, which serves them all with one run
    // and says so in the run log. Larger jumps are a clock set right: the new
    // time counts from there, nothing is caught up or held back.
    void TimerAgTimer();
    // One run with its frame; may throw after its clean-up.
    void performRun();
    void botoes(bool habilita);
    // Reloads the settings (and the schedule); authenticates to the share when asked.
    void atualizaINI(bool autenticaUsuario);

    void SetMensagem(const std::string& mensagem, bool historico = true);
    void SetMensagem_e_Balloon(const std::string& mensagem, bool historico = true);

    // The run-log folder under `base` (created with all levels), or `base`
    // itself when it cannot be created.
    static std::string pastaLog(const std::string& base);
    // Saves the run log as LOG_YYYYMMDD_HHMM.TXT (Windows-1252, CR LF) when it
    // holds anything but blanks, then empties it; a log already saved in the
    // same minute keeps its lines, the new ones follow. Returns the file written, or
    // "" when there was nothing to save. Throws when the file cannot be written
    // (the lines are kept for the next save).
    std::string saveRunLog();

    // State a person or a test can observe.
    bool EmUso = false;
    bool conexaoOK = false;
    int Erros = 0;
    ServiceSettings settings;
    RunLog& runLog() { return frmMemo_->memoMsg; }
    TfrmMemo* frmMemo() { return frmMemo_.get(); }
    TCONFDB* confAgenda() { return confAgenda_.get(); }
    const HostEnvironment& host() const { return deps_.host; }
    EventLoop::TimerId TimerAg() const { return timerAg_; }

private:
    bool agendado(const DateTime& minuto) const;
    // The scheduled local minutes this tick answers for (see TimerAgTimer).
    std::vector<DateTime> slotsDoTick();

    ServiceDeps deps_;
    EventLoop::TimerId timerAg_ = 0;
    std::unique_ptr<TCONFDB> confAgenda_;
    std::unique_ptr<TfrmMemo> frmMemo_;
    bool destroyed_ = false;
    // What the ticks have seen of the local clock: the latest local minute a
    // tick answered for, and the previous tick's local minute and monotonic time.
    std::optional<std::int64_t> maiorMinuto_;
    std::int64_t minutoAnterior_ = 0;
    Clock::Monotonic monoAnterior_{};
};

// The weekday label of a date as the tick compares it with the schedule: the
// label TAVO.INI uses for that day of the week ("DOM", "SEG", "TER", "QUA",
// "QUI", "SEX", "SAB"). It depends on the date alone: the stored schedule is
// always written with these labels, so the daemon's locale (its day names and
// their encoding) must not decide whether a day runs.
std::string weekdayLabel(const DateTime& now);
// Kept for callers that pass format settings; they play no part in the label.
inline std::string weekdayLabel(const DateTime& now, const FormatSettings&) { return weekdayLabel(now); }

}  // namespace tavo
