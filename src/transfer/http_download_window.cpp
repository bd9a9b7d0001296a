/*
 * Runs one HTTP download through a TdmDownload module and keeps the progress-window fields up to
 * date. Show calls FormActivate, which creates the module, passes the proxy fields and calls
 * DataModuleCreate; only if that succeeds does it attach the IdHTTP1Work handlers and run
 * DownloadHTTP. The handlers turn byte counts into percent and KB/s status text and push snapshots
 * through publish to the display. A failure, returned or thrown, is wrapped by
 * wrapHttpWindowError, kept in lastError_ and logged, and a finished snapshot follows on both
 * outcomes.
 */
#include "transfer/http_download_window.hpp"

#include <cmath>

#include "platform/event_loop.hpp"
#include "transfer/download_module.hpp"
#include "transfer/progress_text.hpp"

namespace tavo {

// The parts are joined by carriage returns alone, with no line feed, and the step's message comes
// last.
std::string wrapHttpWindowError(std::string_view message) {
    return "Um erro ocorreu ao tentar atualizar o módulo de Atualizador.\r"
           "Verifique se o módulo de Atualizador já está sendo executado !\r"
           "ERRO : " +
           std::string(message);
}

TFrmDownload::TFrmDownload(const TransferEnvironment& env) : env_(env) {}
TFrmDownload::~TFrmDownload() = default;

void TFrmDownload::processPending() {
    if (env_.loop) env_.loop->processPending();
}

void TFrmDownload::Show() { FormActivate(); }

void TFrmDownload::FormActivate() {
    busyCursor = true;
    lastError_.reset();
    // fail stores the wrapped text and logs that same text, so lastError() matches the event log
    // entry.
    auto fail = [&](const std::string& message) {
        lastError_ = wrapHttpWindowError(message);
        env_.eventLog.error(*lastError_);
    };
    try {
        processPending();
        // A fresh module is made for each activation, and every field is set before
        // DataModuleCreate is called.
        dmDownload_ = std::make_unique<TdmDownload>(env_);
        auto& dm = *dmDownload_;
        dm.vFTPTipo = 0;
        dm.vPortaProxy = tPortaProxy;
        dm.vServidorProxy = tServidorProxy;
        dm.vUsuarioProxy = tUsuarioProxy;
        dm.vSenhaProxy = tSenhaProxy;
        dm.Silencio = false;
        if (auto r = dm.DataModuleCreate(); !r) {
            dmDownload_.reset();
            fail(r.error().message);
        } else {
            // The handlers capture this and are attached only after a successful DataModuleCreate.
            dm.OnWorkBegin = [this](std::int64_t e) { IdHTTP1WorkBegin(e); };
            dm.OnWork = [this](std::int64_t n) { IdHTTP1Work(n); };
            dm.OnWorkEnd = [this] { IdHTTP1WorkEnd(); };
            lblAguarde = "Baixando - " + tNomeArquivo;
            processPending();
            auto result = dm.DownloadHTTP(tLinkArquivo, tLocalArquivo);
            const std::string tentativas = textoDeTentativas(tNomeArquivo, dm.tentativas(), static_cast<bool>(result));
            if (!tentativas.empty() && env_.runNote) env_.runNote(tentativas);
            // dmDownload_ stays set during DownloadHTTP so that IdHTTP1WorkBegin can ask it for
            // Tamanho; it is dropped before the result is judged.
            dmDownload_.reset();
            if (!result) fail(result.error().message);
        }
    } catch (const std::exception& e) {
        dmDownload_.reset();
        fail(e.what());
    }
    if (env_.display) {
        TransferSnapshot done;
        done.file = tNomeArquivo;
        done.finished = true;
        env_.display->update(done);
    }
    busyCursor = false;
}

void TFrmDownload::IdHTTP1WorkBegin(std::int64_t expected) {
    pgbrPartsComplete = 0;
    // With no positive announced length the total falls back to the module's Tamanho, or to 0 when
    // no module is held; iniDow records local time for display, and started_ records monotonic
    // time for the speed.
    pgbrTotalParts = expected > 0 ? expected : (dmDownload_ ? dmDownload_->Tamanho() : 0);
    iniDow = env_.clock.localNow();
    started_ = env_.clock.monotonicNow();
}

void TFrmDownload::IdHTTP1Work(std::int64_t received) {
    // Received bytes and the total are rounded to whole KB, halves to even: 1536 bytes gives 2 KB,
    // and 2560 also gives 2 KB.
    const double kb = std::nearbyint(static_cast<double>(received) / 1024.0);  // halves to even
    const auto elapsed = env_.clock.monotonicNow() - started_;
    // Elapsed time counts in whole seconds, so the speed stays 0 during the first second.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const double totalKb = std::nearbyint(static_cast<double>(pgbrTotalParts) / 1024.0);
    pgbrPartsComplete = received;
    // A total that rounds to 0 KB (unknown length, or a file under 512 bytes)
    // would divide by zero: the share is then taken from the bytes, or 0.
    double percent = 0;
    if (totalKb > 0)
        percent = kb * 100.0 / totalKb;
    else if (pgbrTotalParts > 0)
        percent = static_cast<double>(received) * 100.0 / static_cast<double>(pgbrTotalParts);
    // Percent and speed are rounded to four decimals before the two-decimal format: 2048 of 10240
    // bytes is 2 of 10 KB, which is 20%, and after 4 s the speed is 0.5 K/s.
    percent = std::round(percent * 10000.0) / 10000.0;
    const double speed = s >= 1 ? std::round(kb / static_cast<double>(s) * 10000.0) / 10000.0 : 0.0;
    pStatus = "Baixando Atualizações - " + formatGrouped2(percent, env_.format) + "% - " +
              formatGrouped2(speed, env_.format) + "K/s";
    // The snapshot rate is the rounded KB/s times 1024, so it is 0 in the first second, and
    // publish then leaves secondsLeft unset.
    publish(received, speed * 1024.0, false);
    processPending();
}

void TFrmDownload::IdHTTP1WorkEnd() {
    pStatus = "Download Concluído";
    processPending();
}

void TFrmDownload::publish(std::int64_t received, double bytesPerSecond, bool finished) {
    if (!env_.display) return;
    TransferSnapshot snap;
    snap.file = tNomeArquivo;
    snap.received = received;
    snap.total = pgbrTotalParts;
    snap.bytesPerSecond = bytesPerSecond;
    // secondsLeft is set only with a positive rate and only while the received count has not
    // passed the total.
    if (bytesPerSecond > 0 && pgbrTotalParts >= received)
        snap.secondsLeft = static_cast<double>(pgbrTotalParts - received) / bytesPerSecond;
    snap.finished = finished;
    env_.display->update(snap);
}

void downloadWithHttpWindow(const TransferEnvironment& env, const ServiceSettings& settings, const std::string& url,
                            const std::string& localPath, const std::string& shownName) {
    TFrmDownload window(env);
    window.tPortaProxy = settings.PORTA_SERVIDOR_PROX;
    window.tServidorProxy = settings.NOME_SERVIDOR_PROX;
    window.tUsuarioProxy = settings.USUARIO_SERVIDOR_PROX;
    window.tSenhaProxy = settings.SENHA_SERVIDOR_PROX;
    window.tLinkArquivo = url;
    window.tNomeArquivo = shownName;
    window.tLocalArquivo = localPath;
    window.Show();
}

}  // namespace tavo
