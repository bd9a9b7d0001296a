#pragma once
// The update engine: the part of a run between its set-up and its clean-up.
// It builds the module list, checks the vendor's catalogue against the program
// folder, and fetches and installs what is newer. The service frames it (in-use
// flag, run log saving); the engine reads the service's settings at the moment
// of use and writes its messages to the service's run log.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/datetime.hpp"
#include "base/event_log.hpp"
#include "base/program_args.hpp"
#include "base/run_log.hpp"
#include "base/service_config.hpp"
#include "base/service_settings.hpp"
#include "dataset/client_data_set.hpp"
#include "host/paths.hpp"
#include "platform/clock.hpp"
#include "platform/connectivity.hpp"
#include "tabexe/tabexe.hpp"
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
inline constexpr const char* kPluginNaoExecuta =
    "O plug-in de download não pode ser executado neste computador ([PLATAFORMA] LANCADOR_WINDOWS); usado o "
    "download direto.";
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
    ProgramArguments args;              // "design" / "ignorapk" for the update database
    std::ostream* console = nullptr;    // a person at a terminal: message boxes also go here
};

// What a download run did, for the summary of an operator command.
struct RunSummary {
    int atualizados = 0;   // marked files whose new copy is in place
    int falharam = 0;      // marked files that kept (or got back) their old copy
    int inalterados = 0;   // listed files that were already current
    int arquivados = 0;    // files written to the update archive
};

// The package fetched for a catalogue name ("modulo.exe" -> "modulo.zip").
std::string nomePacote(std::string_view nome);
// True for a package that is unpacked after its transfer (.zip, .rar, .7z).
bool ehPacoteCompactado(std::string_view pacote);
// Names the download loop never touches, even when marked.
bool ehNomeIgnoradoNoDownload(std::string_view nome);
// True for what a transfer that did not finish left beside its destination:
// a temporary file (".name.XXXXXX") or a partial file kept for a resume.
bool ehArquivoTemporarioDeTransferencia(std::string_view nomeArquivo);
// True for a partial file kept for a resume (".name.tavo-partial") and the
// identity of the remote file it came from (".name.tavo-partial-id").
bool ehArquivoParcialDeTransferencia(std::string_view nomeArquivo);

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
    // (and copies a refreshed one into the program folder). With the fresh
    // catalogue's digests known (the download loop), a copy whose SHA-256
    // differs is fetched again. Throws on failure.
    void verificaDLL7z();
    // Rebuilds the module list from the catalogue in `pastaCatalogo` and
    // compares every row with the program folder; returns the marked count.
    // Throws when the catalogue cannot be loaded or a row cannot be compared.
    int comparaComCatalogo(const std::string& pastaCatalogo, bool automatico);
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

    const RunSummary& resumo() const { return resumo_; }
    bool conexaoOK() const { return conexaoOK_; }

    ExtractOptions extractOptions() const;

    // Repairs what a run killed half-way left in the program folder: every
    // "X_old" whose X is missing is moved back, and temporary files of
    // transfers and extractions are removed, except partial files a resume
    // can use (both halves, younger than [TRANSFERENCIA] DIAS_PARCIAL). Says what it did in the run log
    // (and the event log). Called when the service starts and before each run.
    void recuperaExecucaoInterrompida();

private:
    void SetMensagem(const std::string& mensagem, bool historico = true);
    void SetMensagem_e_Balloon(const std::string& mensagem, bool historico = true) { SetMensagem(mensagem, historico); }
    void SetFalha(const std::string& mensagem);
    void escolheServidor(bool automatico);
    void exigeConexao() const;
    TransferEnvironment transferEnvironment();
    void buscaCatalogo(bool automatico, const std::string& pastaCatalogo);
    // Loads the catalogue file into cdsXML (unordered, unfiltered).
    void abreCatalogo(const std::string& arquivo);
    // Loads it ordered by description and filtered as the check lists it.
    void carregaCatalogo(const std::string& arquivo);
    // VERSAO of one catalogue entry as text, "" when the catalogue has none;
    // cdsXML is left filtered on that entry.
    std::string versaoNoCatalogo(const std::string& catalogo, std::string_view arquivo);
    // Fetches a program of the service's own folder (an archive library, the
    // plug-in) over HTTP; throws when nothing usable arrived.
    void baixaProgramaDoServico(const std::string& nome);
    void comparaLinha(ModuleRow& row, const std::string& pastaProgramas);
    void removeCopiasAntigasEmDia(const std::string& pastaProgramas);
    std::string pastaServico() const;
    void baixaPeloPlugin(bool automatico, const std::string& pastaProgramas);
    void baixaDireto(bool automatico, const std::string& pastaProgramas);
    void preparaLinha(const std::string& pastaProgramas, const std::string& nome);
    void concluiLinha(const std::string& pastaProgramas, const std::string& nome, const std::string& pacote);
    void verificaPlugin();
    void lembraSha256DoCatalogo();
    // The catalogue's SHA-256 for a file (lower case), or "" when it gives none.
    std::string sha256Esperado(const std::string& nome) const;
    // False when the catalogue gives a digest for `nome` and the file at
    // `local` does not have it.
    bool programaDoServicoConfere(const std::string& local, const std::string& nome, std::string* motivo = nullptr) const;
    // Removes the partial files in `pasta` that cannot serve a resume: half a
    // pair, older than [TRANSFERENCIA] DIAS_PARCIAL, or (with `manter`) of a
    // destination not in it (lower-case names). Returns the removed names.
    std::vector<std::string> removeParciais(const std::string& pasta, const std::set<std::string>* manter);
    void removeParciaisForaDoCatalogo(const std::string& pastaProgramas);
    bool pacoteConfere(const std::string& pastaProgramas, const std::string& nome, const std::string& pacote);
    void executaInstaladores(bool automatico, const std::string& pastaProgramas);
    void arquivaCatalogo(bool automatico, const std::string& pastaProgramas);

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
    std::vector<std::string> emDia_;  // names whose local copy the last check found equal to the catalogue's
    // Download run state.
    std::array<bool, 5> instaladores_{};
    bool servidorMarcado_ = false;
    RunSummary resumo_;
    struct Antes {
        bool existia = false;
        bool movido = false;
        std::uintmax_t tamanho = 0;
        std::int64_t hora = 0;
    };
    std::map<std::string, Antes> antes_;
    std::map<std::string, std::string> sha256_;  // catalogue name (lower case) -> expected SHA-256 of its package
    std::map<std::string, std::string> recebidos_;  // path -> SHA-256 of the file a transfer delivered  // each processed name's copy before the transfer
    bool conexaoOK_ = false;
    int Erros_ = 0;
    std::unique_ptr<TabExeContext> tabCtx_;
    std::unique_ptr<TConTabEXE> conTabEXE_;
};

}  // namespace tavo
