#include "service/download_service.hpp"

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

bool TdmDOWNLOAD_TAVO8_SV::scheduledNow(std::string& weekday, std::string& minute) const {
    const DateTime now = deps_.clock.localNow();
    weekday = weekdayLabel(now);
    minute = formatDateTime("HH:MM", now, deps_.format);
    if (!confAgenda_) return false;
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
        if (row.label == minute && row.flag == "S") return true;
    return false;
}

void TdmDOWNLOAD_TAVO8_SV::TimerAgTimer() {
    atualizaINI(false);
    std::string weekday, minute;
    if (scheduledNow(weekday, minute)) {
        if (EmUso) {
            SetMensagem(std::string(kSeparatorLine));
            SetMensagem_e_Balloon(std::string(kInUse) + "\r\n" + "O agendamento do atualizador na data " +
                                  formatDateTime("DD/MM/YYYY", deps_.clock.localNow(), deps_.format) + " as " +
                                  minute + " foi cancelado.");
            SetMensagem(std::string(kSeparatorLine));
        } else {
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
