#include "service/download_service.hpp"

#include <chrono>
#include <cmath>
#include <exception>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/service_config.hpp"
#include "base/text.hpp"
#include "host/share_auth.hpp"
#include "service/settings_reload.hpp"

namespace tavo {

namespace {
constexpr const char* kInUse = "Atualizador de Sistemas do TAVO em uso!";

// Daylight saving moves the local clock by an hour (half an hour in a few
// zones, two hours in a few past years); a larger jump is a clock set right.
constexpr std::int64_t kMudancaDeHorarioMaxMinutos = 3 * 60;
// The local clock must run this far ahead of real time between two ticks for
// the minutes in between to count as skipped, not merely passed.
constexpr std::int64_t kAdiantamentoMinimoSegundos = 15 * 60;

// A local time's minute as a number (minutes since the day-fraction epoch).
std::int64_t minutoLocal(DateTime t) {
    t.second = 0;
    t.millisecond = 0;
    return std::llround(toDayFraction(t) * 1440.0);
}
DateTime deLocalMinuto(std::int64_t minuto) { return fromDayFraction(static_cast<double>(minuto) / 1440.0); }
}

std::string weekdayLabel(const DateTime& now) {
    return std::string(kWeekdayLabels[static_cast<std::size_t>(dayOfWeek(now) - 1)]);
}

TdmDOWNLOAD_TAVO8_SV::TdmDOWNLOAD_TAVO8_SV(ServiceDeps deps) : deps_(std::move(deps)) {
    // The timer is a component of the object: it exists, disabled, from creation.
    timerAg_ = deps_.loop.addTimer(deps_.tickInterval, [this] { onTimer(); });
}

TdmDOWNLOAD_TAVO8_SV::~TdmDOWNLOAD_TAVO8_SV() {
    if (destroyed_) return;
    try {
        ServiceDestroy();
    } catch (...) {
        // ServiceDestroy reports its own errors; a destructor must not throw.
    }
}

void TdmDOWNLOAD_TAVO8_SV::ServiceCreate() {
    try {
        conexaoOK = false;
        deps_.work.disconnectDatabase();
        if (!confAgenda_) confAgenda_ = std::make_unique<TCONFDB>(deps_.host);
        if (!frmMemo_) frmMemo_ = std::make_unique<TfrmMemo>();
        frmMemo_->memoMsg.clear();
        atualizaINI(false);
    } catch (const std::exception& e) {
        deps_.eventLog.error(e.what());
    }
}

void TdmDOWNLOAD_TAVO8_SV::ServiceStart() { deps_.loop.setTimerEnabled(timerAg_, true); }

void TdmDOWNLOAD_TAVO8_SV::ServiceStop() { deps_.loop.setTimerEnabled(timerAg_, false); }

void TdmDOWNLOAD_TAVO8_SV::ServiceDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    deps_.loop.setTimerEnabled(timerAg_, false);
    if (frmMemo_) {
        try {
            saveRunLog();
        } catch (const std::exception& e) {
            deps_.eventLog.error(e.what());
        }
    }
    frmMemo_.reset();
    confAgenda_.reset();
}

void TdmDOWNLOAD_TAVO8_SV::SetMensagem(const std::string& mensagem, bool historico) {
    if (historico && frmMemo_) frmMemo_->memoMsg.add(mensagem);
}

void TdmDOWNLOAD_TAVO8_SV::SetMensagem_e_Balloon(const std::string& mensagem, bool historico) {
    SetMensagem(mensagem, historico);
}

void TdmDOWNLOAD_TAVO8_SV::atualizaINI(bool autenticaUsuario) {
    const SettingsReloadContext ctx{
        deps_.host,
        [this] {
            if (confAgenda_) confAgenda_->carregaConf();
        },
        [this](const std::string& camAutentica) {
            if (!frmMemo_) return;
            // The key is read at the moment of use, like every other setting.
            const ServiceConfig config = ServiceConfig::load(deps_.host.exeDir, deps_.host.env);
            autenticaUsuarioWindows(camAutentica, ShareAuthContext{deps_.host, config.cipherKey, {}},
                                    frmMemo_->memoMsg, frmMemo_->memoAutenticaUsuarioWindows);
        }};
    tavo::atualizaINI(settings, autenticaUsuario, ctx);
}

void TdmDOWNLOAD_TAVO8_SV::botoes(bool habilita) {
    EmUso = !habilita;
    if (EmUso) atualizaINI(false);
}

std::string TdmDOWNLOAD_TAVO8_SV::pastaLog(const std::string& base) {
    const std::string sep = base.find('/') != std::string::npos ? "/" : "\\";
    const std::string candidate = base + kRunLogFolder + sep;
    if (!directoryExists(candidate)) forceDirectories(candidate);
    return directoryExists(candidate) ? candidate : base;
}

std::string TdmDOWNLOAD_TAVO8_SV::saveRunLog() {
    if (!frmMemo_ || frmMemo_->memoMsg.isBlank()) return {};
    const std::string folder = pastaLog(caminhoINI(kTavoIni, deps_.host));
    const DateTime now = deps_.clock.localNow();
    const std::string file = folder + "LOG_" + fileDateStamp(now) + "_" + fileTimeStamp(now) + ".TXT";
    // Two runs in one minute (a run now beside a scheduled one) share the
    // file name: the second run's lines follow the first's instead of
    // replacing them.
    std::string bytes;
    if (fileExists(file)) {
        auto earlier = readFile(file);
        if (earlier) bytes = *earlier;
    }
    bytes += utf8ToCp1252(frmMemo_->memoMsg.text());
    auto written = writeFileAtomic(file, bytes);
    if (!written) throw std::runtime_error(written.error().message);
    frmMemo_->memoMsg.clear();
    return file;
}

bool TdmDOWNLOAD_TAVO8_SV::agendado(const DateTime& minuto) const {
    if (!confAgenda_) return false;
    const std::string weekday = weekdayLabel(minuto);
    const std::string label = formatDateTime("HH:MM", minuto, deps_.format);
    const TAgenda& agenda = confAgenda_->AgendaDownload();
    bool day = false;
    for (const auto& row : agenda.Semana) {
        if (row.label == weekday && row.flag == "S") {
            day = true;
            break;
        }
    }
    if (!day) return false;
    for (const auto& row : agenda.Hora)
        if (row.label == label && row.flag == "S") return true;
    return false;
}

std::vector<DateTime> TdmDOWNLOAD_TAVO8_SV::slotsDoTick() {
    const std::int64_t agora = minutoLocal(deps_.clock.localNow());
    const Clock::Monotonic mono = deps_.clock.monotonicNow();
    std::int64_t desde = agora - 1;  // the minutes after `desde`, up to now, are this tick's
    if (!maiorMinuto_) {
        maiorMinuto_ = agora;
    } else if (agora <= *maiorMinuto_) {
        // The clock went back, or a second tick fell in the same minute: what
        // it shows again was answered for already. Only a clock set back by
        // more than a change of offset starts afresh.
        if (*maiorMinuto_ - agora > kMudancaDeHorarioMaxMinutos)
            maiorMinuto_ = agora;
        else
            desde = agora;
    } else {
        // How far the clock ran ahead of real time since the last tick; a tick
        // handled late, or minute boundaries between ticks, account for less
        // than two minutes of it.
        const auto passou = std::chrono::duration_cast<std::chrono::seconds>(mono - monoAnterior_).count();
        const std::int64_t adiante = (agora - minutoAnterior_) * 60 - passou;
        if (adiante >= kAdiantamentoMinimoSegundos && agora - *maiorMinuto_ <= kMudancaDeHorarioMaxMinutos)
            desde = *maiorMinuto_;
        maiorMinuto_ = agora;
    }
    minutoAnterior_ = agora;
    monoAnterior_ = mono;
    std::vector<DateTime> slots;
    for (std::int64_t m = desde + 1; m <= agora; ++m) {
        const DateTime minuto = deLocalMinuto(m);
        if (agendado(minuto)) slots.push_back(minuto);
    }
    return slots;
}

void TdmDOWNLOAD_TAVO8_SV::TimerAgTimer() {
    atualizaINI(false);
    const std::vector<DateTime> slots = slotsDoTick();
    if (!slots.empty()) {
        const DateTime now = deps_.clock.localNow();
        const std::string minute = formatDateTime("HH:MM", now, deps_.format);
        if (EmUso) {
            SetMensagem(std::string(kSeparatorLine));
            SetMensagem_e_Balloon(std::string(kInUse) + "\r\n" + "O agendamento do atualizador na data " +
                                  formatDateTime("DD/MM/YYYY", now, deps_.format) + " as " + minute +
                                  " foi cancelado.");
            SetMensagem(std::string(kSeparatorLine));
        } else {
            for (const DateTime& slot : slots) {
                if (minutoLocal(slot) == minutoLocal(now)) continue;
                SetMensagem("O agendamento do atualizador na data " +
                            formatDateTime("DD/MM/YYYY", slot, deps_.format) + " as " +
                            formatDateTime("HH:MM", slot, deps_.format) +
                            " caiu na hora que o relógio local pulou (horário de verão) e foi executado as " + minute +
                            ".");
            }
            performRun();
        }
    }
    if (EmUso) return;  // a tick nested inside a run never saves the log
    saveRunLog();
}

void TdmDOWNLOAD_TAVO8_SV::performRun() {
    atualizaINI(true);
    pastaLog(caminhoINI(kTavoIni, deps_.host));
    // From here on the clean-up below runs on every path; the first error is
    // passed on after it.
    std::exception_ptr failure;
    auto guarded = [&failure](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    guarded([&] {
        botoes(false);
        conexaoOK = false;
        deps_.work.disconnectDatabase();
        deps_.work.createModuleList();
        deps_.work.carregaModulos();
        deps_.work.verificaAtualizacoes(true);
    });
    guarded([&] { deps_.work.freeModuleList(); });
    conexaoOK = false;
    guarded([&] { deps_.work.disconnectDatabase(); });
    botoes(true);
    if (failure) std::rethrow_exception(failure);
}

void TdmDOWNLOAD_TAVO8_SV::onTimer() {
    try {
        TimerAgTimer();
    } catch (const std::exception& e) {
        deps_.eventLog.error(e.what());
    } catch (...) {
        deps_.eventLog.error("Erro desconhecido no agendamento");
    }
}

}  // namespace tavo
