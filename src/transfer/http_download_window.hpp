#pragma once
// The HTTP progress window, kept as an object with the state a person would
// see (nothing is drawn in the service). Showing it runs the whole transfer;
// it returns no result: the caller judges by the local file. An error is
// wrapped in the window's three-line message and written to the event log.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/datetime.hpp"
#include "base/service_settings.hpp"
#include "transfer/download_module.hpp"
#include "transfer/transfer_environment.hpp"

namespace tavo {

// The three lines (joined by a lone carriage return) the window raises
// around the failed step's message.
std::string wrapHttpWindowError(std::string_view message);

class TFrmDownload {
public:
    explicit TFrmDownload(const TransferEnvironment& env);
    ~TFrmDownload();

    // Given by the caller.
    std::string tPortaProxy;
    std::string tServidorProxy;
    std::string tUsuarioProxy;
    std::string tSenhaProxy;
    std::string tLinkArquivo;
    std::string tLocalArquivo;
    std::string tNomeArquivo;

    // What the window shows.
    static constexpr const char* kCaption = "[HTTP] - Download";
    std::string lblAguarde = "Aguarde...";
    std::string pStatus = "Verificando versão do atualizador...";
    std::int64_t pgbrTotalParts = 0;
    std::int64_t pgbrPartsComplete = 0;
    DateTime iniDow;  // local time at which the transfer began
    bool busyCursor = false;

    // Runs the transfer (the window's activation) and returns when it ended.
    void Show();
    void FormActivate();

    // Progress of the module's clients.
    void IdHTTP1WorkBegin(std::int64_t expected);
    void IdHTTP1Work(std::int64_t received);
    void IdHTTP1WorkEnd();

    // The wrapped error of the last Show, for callers that keep a run log.
    const std::optional<std::string>& lastError() const { return lastError_; }

private:
    void processPending();
    void publish(std::int64_t received, double bytesPerSecond, bool finished);

    const TransferEnvironment& env_;
    std::unique_ptr<TdmDownload> dmDownload_;
    Clock::Monotonic started_{};
    std::optional<std::string> lastError_;
};

// The whole calling sequence of a caller: create the window, pass the
// settings' proxy values, the URL, the local path and the shown name, show
// it, destroy it.
void downloadWithHttpWindow(const TransferEnvironment& env, const ServiceSettings& settings, const std::string& url,
                            const std::string& localPath, const std::string& shownName);

}  // namespace tavo
