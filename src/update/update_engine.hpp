#pragma once
// The update engine: the part of a run between its set-up and its clean-up.
// It builds the module list, checks the vendor's catalogue against the program
// folder, and fetches and installs what is newer. The service frames it (in-use
// flag, run log saving); the engine reads the service's settings at the moment
// of use and writes its messages to the service's run log.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.hpp"
#include "base/event_log.hpp"
#include "base/run_log.hpp"
#include "base/service_config.hpp"
#include "base/service_settings.hpp"
#include "dataset/client_data_set.hpp"
#include "host/paths.hpp"
#include "platform/clock.hpp"
#include "platform/connectivity.hpp"
#include "transfer/transfer_environment.hpp"
#include "update/archive_tool.hpp"
#include "update/module_list.hpp"
#include "update/update_work.hpp"

namespace tavo {

class EventLoop;

inline constexpr const char* kPluginName = "download_pluguin.exe";
inline constexpr const char* kCatalogueZip = "versao.zip";
inline constexpr const char* kCatalogueXml = "versao.xml";
inline constexpr const char* kCatalogueXmlOld = "versao.xml_old";
inline constexpr const char* kSemConexao =
    "Problemas encontrados com a conexão de internet. Por favor, verifique! ...ou tente novamente mais tarde!";
inline constexpr const char* kFalhaPlugin = "Ocorreram Problemas ao Fazer Download do Plugin, Tente Novamente!";

// How the catalogue (and, later, the packages) travel.
enum class FetchWay { Ftp, Plugin, Http };

struct UpdateEngineDeps {
    HostEnvironment host;               // exeDir: the service's own folder
    const Clock& clock;
    EventLoop* loop = nullptr;          // pending events run while transfers wait
    EventLog& eventLog;
    FormatSettings format;              // "DD/MM/YYYY", the machine's separators
    const Connectivity& connectivity;
    TransferDisplay* display = nullptr; // live progress of operator commands
    // Loads DOWNLOAD_TAVO8_SV.ini at the moment of use; replaceable in tests.
    std::function<ServiceConfig()> loadConfig;
};

class UpdateEngine final : public UpdateWork {
public:
    explicit UpdateEngine(UpdateEngineDeps deps);
    ~UpdateEngine() override;
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // The service's settings and run log (the log is looked up at every
    // message: the service may recreate it). Must be called before a run.
    void bind(ServiceSettings& settings, std::function<RunLog*()> runLog);

    // UpdateWork.
    void disconnectDatabase() override;
    void createModuleList() override;
    void carregaModulos() override;
    bool verificaAtualizacoes(bool automatico) override;
    void freeModuleList() override;

    // Keeps 7z.dll and 7za.dll present and current in the service's folder
    // (and copies a refreshed one into the program folder). Throws on failure.
    void verificaDLL7z();
    // Downloads and installs the marked rows. False when the run failed.
    bool baixaAtualizacoes(bool automatico);

    // The last-write time of a file as "DD/MM/YYYY HH:MM"; empty when the file
    // does not exist; throws when it exists and cannot be opened.
    std::string dataHoraArquivo(const std::string& arquivo) const;

    // What a person or a test can observe after a check.
    TfrmListaModulos* frmListaModulos() { return frmListaModulos_.get(); }
    std::optional<ClientDataSet>& cdsXML() { return cdsXML_; }
    int marcados() const { return marcados_; }
    // The failure of the last check (empty when it worked).
    const std::string& ultimaFalha() const { return ultimaFalha_; }
    std::optional<FetchWay> ultimaForma() const { return ultimaForma_; }
    // The message of the last check's outcome ("Existem 2 Arquivos ...").
    const std::string& ultimaContagem() const { return ultimaContagem_; }

    ExtractOptions extractOptions() const;

private:
    void SetMensagem(const std::string& mensagem, bool historico = true);
    void SetMensagem_e_Balloon(const std::string& mensagem, bool historico = true) { SetMensagem(mensagem, historico); }
    void SetFalha(const std::string& mensagem);
    void escolheServidor(bool automatico);
    void exigeConexao() const;
    TransferEnvironment transferEnvironment();
    void buscaCatalogo(bool automatico, const std::string& pastaCatalogo);
    void carregaCatalogo(const std::string& arquivo);
    void comparaLinha(ModuleRow& row, const std::string& pastaProgramas);
    std::string pastaServico() const;

    UpdateEngineDeps deps_;
    ServiceSettings* settings_ = nullptr;
    std::function<RunLog*()> runLog_;
    ServiceConfig config_;
    std::unique_ptr<TfrmListaModulos> frmListaModulos_;
    std::optional<ClientDataSet> cdsXML_;
    int marcados_ = 0;
    std::string ultimaFalha_;
    std::string ultimaContagem_;
    std::optional<FetchWay> ultimaForma_;
    std::vector<std::string> nomesRecusados_;
};

}  // namespace tavo
