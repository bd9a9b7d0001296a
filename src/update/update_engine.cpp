/*
 * Runs one update check. It loads the configuration, picks the download server, keeps the 7-Zip
 * libraries current, sets last run's catalogue aside, fetches a new catalogue package by FTP,
 * plug-in or HTTP, unpacks it, then compares each catalogue row with the program folder and marks
 * the rows to fetch. The methods share the run's state: the catalogue dataset cdsXML_, the module
 * list, the marked count marcados_ and the lists of up-to-date and refused names. bind() must come
 * first, since settings_ is dereferenced throughout. Failures travel as exceptions up to
 * verificaAtualizacoes, which records the message and returns false.
 */
#include "update/update_engine.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "base/files.hpp"
#include "base/text.hpp"
#include "dataset/catalogue.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_paths.hpp"
#include "platform/file_times.hpp"
#include "platform/pe_version.hpp"
#include "platform/process.hpp"
#include "transfer/download_servers.hpp"
#include "transfer/ftp_download_window.hpp"
#include "transfer/http_download_window.hpp"
#include "update/run_messages.hpp"
#include "update/update_text.hpp"

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSemCatalogo =
    "Não foi possível descompactar o arquivo verificador de versões, contate o suporte!";
constexpr const char* kCatalogoSumiu = "O Sistema Não Localizou o Arquivo para fazer a Verificação das Atualizações";
constexpr const char* kErroComparacao = "Um erro ocorreu ao tentar Verificar Atualizações";
// Placeholder for the PC column when dataHoraArquivo returns nothing. It keeps the same DD/MM/YYYY
// HH:MM shape as a real write time.
constexpr const char* kDataPcAusente = "01/01/1900 00:00";
// verificaDLL7z checks and fetches each of these libraries on its own, so one library can be
// replaced while the other is kept.
constexpr const char* const kBibliotecas7z[] = {"7z.dll", "7za.dll"};
// Help files are fetched when missing and never replaced: the suite's users
// may keep their own annotated copies.
constexpr const char* const kArquivosAjuda[] = {"tavo9.chm", "tavo8_2007.chm", "tavo_help_ensino.chm"};

// Turns a failed Expected into an exception, so the single catch in verificaAtualizacoes reports
// it like any other failure.
void throwIfError(const Expected<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
}

// Gives an empty text when the filter left no current row, instead of reading a column at end of
// data.
std::string textoDe(const ClientDataSet& ds, std::string_view column, const FormatSettings& fs) {
    return ds.eof() ? std::string() : ds.asText(column, fs);
}

}  // namespace

// The default loader copies exeDir and env at construction. A later change to deps_.host does not
// reach it.
UpdateEngine::UpdateEngine(UpdateEngineDeps deps) : deps_(std::move(deps)) {
    if (!deps_.loadConfig) {
        deps_.loadConfig = [dir = deps_.host.exeDir, env = deps_.host.env] { return ServiceConfig::load(dir, env); };
    }
}

UpdateEngine::~UpdateEngine() = default;

// The settings are used through a pointer, so they must outlive every later call. The log getter
// is called again at each message, so the log may change between runs. A missing getter, or one
// that returns null, drops the message.
void UpdateEngine::bind(ServiceSettings& settings, std::function<RunLog*()> runLog) {
    settings_ = &settings;
    runLog_ = std::move(runLog);
}

// Only history messages (historico true) reach the run log. The others are discarded here.
void UpdateEngine::SetMensagem(const std::string& mensagem, bool historico) {
    if (!historico || !runLog_) return;
    if (RunLog* log = runLog_()) log->add(mensagem);
}

void UpdateEngine::SetFalha(const std::string& mensagem) {
    if (!runLog_) return;
    if (RunLog* log = runLog_()) log->addFailure(mensagem);
}

std::string UpdateEngine::pastaServico() const { return withTrailingSeparator(deps_.host.exeDir); }

// The flag is cleared before the connection goes, so code that reads conexaoOK_ sees no connection
// while the objects are torn down.
void UpdateEngine::disconnectDatabase() {
    conexaoOK_ = false;
    if (conTabEXE_) conTabEXE_->Disconnect();
    conTabEXE_.reset();
    tabCtx_.reset();
}

void UpdateEngine::createModuleList() {
    if (!frmListaModulos_) frmListaModulos_ = std::make_unique<TfrmListaModulos>();
}

void UpdateEngine::freeModuleList() { frmListaModulos_.reset(); }

void UpdateEngine::carregaModulos() {
    if (!settings_) throw std::logic_error("update engine used before bind()");
    createModuleList();
    tavo::carregaModulos(*frmListaModulos_, cdsXML_, *settings_);
}

// Empty for a missing file, which comparaLinha turns into kDataPcAusente. A write time that cannot
// be read throws instead.
std::string UpdateEngine::dataHoraArquivo(const std::string& arquivo) const {
    const std::string path = trim(arquivo);
    if (!fileExists(path)) return {};
    auto t = horaLocalDeEscrita(path);
    if (!t) throw std::runtime_error(t.error().message);
    DateTime dt = *t;
    dt.second -= dt.second % 2;  // the suite's file times are kept in 2-second steps
    return formatDateTime("DD/MM/YYYY HH:MM", dt, deps_.format);
}

// The limits come from config_, so these options mean something only after loadConfig in
// verificaAtualizacoes. Abort is requested only when an event loop exists and has asked to stop.
ExtractOptions UpdateEngine::extractOptions() const {
    ExtractOptions o;
    o.limits = extractLimitsFrom(config_);
    EventLoop* loop = deps_.loop;
    o.abort = [loop] { return loop && loop->stopRequested(); };
    return o;
}

// The closures capture this, so an environment must not outlive the engine. The digest hook is
// chosen at build time: if sha256_ changes afterwards, an environment built earlier does not
// notice.
TransferEnvironment UpdateEngine::transferEnvironment() {
    TransferEnvironment env(config_, deps_.eventLog, deps_.clock);
    env.loop = deps_.loop;
    env.format = deps_.format;
    env.display = deps_.display;
    env.runNote = [this](const std::string& linha) { SetMensagem(linha); };
    // Packages with a digest in the catalogue are digested on the way in.
    if (!sha256_.empty())
        env.onDigest = [this](const std::string& caminho, const std::string& sha) { recebidos_[caminho] = sha; };
    return env;
}

void UpdateEngine::exigeConexao() const {
    if (!deps_.connectivity.conectadoInternet()) throw std::runtime_error(kSemConexao);
}

void UpdateEngine::escolheServidor(bool automatico) {
    const DownloadServerSettings& server = chooseDownloadServer(config_, settings_->OPC_SERVIDOR_DOWNLOAD);
    settings_->HTTP_SERVER = server.httpBaseUrl;
    settings_->FTP_SERVER = server.ftpHost;
    if (automatico) SetMensagem_e_Balloon("Servidor para Download: " + server.domain);
    if (trim(server.httpBaseUrl).empty()) {
        // A non-zero option points to section 1 and zero to section 2. For example, option 0 names
        // [SERVIDOR_2].
        const int secao = settings_->OPC_SERVIDOR_DOWNLOAD != 0 ? 1 : 2;
        throw std::runtime_error("O servidor de download escolhido não está configurado: defina HTTP (e FTP) na seção "
                                 "[SERVIDOR_" + std::to_string(secao) + "] de DOWNLOAD_TAVO8_SV.ini.");
    }
}

// The dataset is reset before loading. A failed load leaves cdsXML_ empty rather than holding the
// previous catalogue.
void UpdateEngine::abreCatalogo(const std::string& arquivo) {
    cdsXML_.reset();
    auto loaded = loadCatalogue(arquivo);
    if (!loaded) throw std::runtime_error(loaded.error().message);
    cdsXML_ = std::move(*loaded);
}

std::string UpdateEngine::versaoNoCatalogo(const std::string& catalogo, std::string_view arquivo) {
    abreCatalogo(catalogo);
    // Only the fixed names of kBibliotecas7z are passed here, placed in quotes as they are.
    throwIfError(cdsXML_->setFilter(" ARQUIVO = '" + std::string(arquivo) + "' "));
    cdsXML_->setFiltered(true);
    cdsXML_->first();
    return textoDe(*cdsXML_, "VERSAO", deps_.format);
}

void UpdateEngine::baixaProgramaDoServico(const std::string& nome) {
    const std::string local = pastaServico() + nome;
    std::error_code ec;
    // The old copy is removed first, even before the connectivity check. Whatever exists at the
    // path afterwards therefore came from this download.
    fs::remove(pathOf(local), ec);
    exigeConexao();
    const TransferEnvironment env = transferEnvironment();
    downloadWithHttpWindow(env, *settings_, packageUrl(settings_->HTTP_SERVER, nome), local, nome);
    if (versaoArquivo(local) == "0") throw std::runtime_error(kFalhaPlugin);
    // The plug-in is run and the libraries are handed to the suite's
    // programs: one that is not what the catalogue names is not kept.
    std::string motivo;
    if (!programaDoServicoConfere(local, nome, &motivo)) {
        fs::remove(pathOf(local), ec);
        throw std::runtime_error("O arquivo " + nome + " foi recusado: " + motivo + ".");
    }
}

void UpdateEngine::carregaCatalogo(const std::string& arquivo) {
    abreCatalogo(arquivo);
    // The index is set before the filter, so the filtered rows come in description order for the
    // module list.
    throwIfError(cdsXML_->setIndexFieldName("DESCRICAO"));
    throwIfError(cdsXML_->setFilter(catalogueFilter(settings_->OPC_ESTADO)));
    cdsXML_->setFiltered(true);
}

// A library is fetched when it is missing, when its version reads "0", or when it fails
// programaDoServicoConfere. Otherwise its version is compared with the catalogue on disk. That
// catalogue is still the previous run's, because this runs before the fetch. If no catalogue
// exists, its version counts as "0" and the local copy is kept.
void UpdateEngine::verificaDLL7z() {
    const std::string pastaCatalogo = incluiBarraFinal(settings_->CAM_TABDEF);
    const std::string servico = pastaServico();
    for (const char* biblioteca : kBibliotecas7z) {
        const std::string local = servico + biblioteca;
        bool baixar = true;
        if (fileExists(local)) {
            const std::string versaoLocal = versaoArquivo(trim(local));
            if (versaoLocal != "0" && programaDoServicoConfere(local, biblioteca)) {
                const std::string catalogo = catalogueFileIn(pastaCatalogo);
                const std::string versaoCatalogo =
                    fileExists(catalogo) ? versaoNoCatalogo(catalogo, biblioteca) : std::string("0");
                baixar = numeroDaVersao(versaoLocal, deps_.format) < strToFloat(versaoCatalogo, deps_.format);
            }
        }
        if (!baixar) continue;
        baixaProgramaDoServico(biblioteca);
        const std::string programas = incluiBarraFinal(settings_->CAM_ARQ_ATUALIZA);
        // Both paths end with a separator and are compared in upper case. A program folder that is
        // the service folder itself is therefore not copied onto itself.
        if (upperAscii(trim(servico)) != upperAscii(programas) && fileExists(local)) {
            try {
                CopiaArq(local, programas + biblioteca);
            } catch (const std::exception&) {
                // The program folder's copy is a convenience for the suite's
                // programs; the service itself has what it needs.
            }
        }
    }
}

// Tries FTP when OPC_BAIXAR_FTP is set; otherwise the plug-in when the accelerator is on and the
// plug-in exists and can start; otherwise HTTP. ultimaForma_ records which way was taken. Each
// branch returns after starting its own transfer.
void UpdateEngine::buscaCatalogo(bool automatico, const std::string& pastaCatalogo) {
    const std::string plugin = pastaServico() + kPluginName;
    const std::string url = packageUrl(settings_->HTTP_SERVER, kCatalogueZip);
    if (settings_->OPC_BAIXAR_FTP) {
        ultimaForma_ = FetchWay::Ftp;
        if (automatico) SetMensagem("Buscando o catálogo de versões por FTP.");
        exigeConexao();
        const TransferEnvironment env = transferEnvironment();
        TFrmDownloadFTP janela(env);
        janela.CAMINHO = pastaCatalogo;
        janela.ARQUIVO = kCatalogueZip;
        janela.FTP_SERVER = settings_->FTP_SERVER;
        janela.Passive = settings_->OPC_PASSIVO;
        janela.ShowModal();
        return;
    }
    if (settings_->USA_ACELERADOR && fileExists(plugin)) {
        if (canStart(plugin, config_.windowsLauncher)) {
            ultimaForma_ = FetchWay::Plugin;
            if (automatico) SetMensagem("Buscando o catálogo de versões pelo plug-in de download.");
            exigeConexao();
            encerraProcesso(plugin);
            const ServiceSettings& s = *settings_;
            // The plug-in's own command line: seven quoted arguments.
            const std::string args = "\"" + url + "\" \"" + pastaCatalogo + "\" \"" + kCatalogueZip + "\" \"" +
                                     s.USUARIO_SERVIDOR_PROX + "\" \"" + s.SENHA_SERVIDOR_PROX + "\" \"" +
                                     s.NOME_SERVIDOR_PROX + "\" \"" + s.PORTA_SERVIDOR_PROX + "\"";
            executaPrograma(plugin, args, kSwShow, automatico, true, automatico, config_.windowsLauncher);
            return;
        }
        // A plug-in that exists but cannot start falls through to HTTP, noting why in automatic
        // runs.
        if (automatico)
            SetMensagem(kPluginNaoExecuta);
    }
    ultimaForma_ = FetchWay::Http;
    if (automatico) SetMensagem("Buscando o catálogo de versões por HTTP.");
    exigeConexao();
    const TransferEnvironment env = transferEnvironment();
    downloadWithHttpWindow(env, *settings_, url, pastaCatalogo + kCatalogueZip, kCatalogueZip);
}

// A missing local file is always marked. An existing file is compared by its numeric version when
// the catalogue's VERSAO is above zero, and otherwise by date-time. Rows that match go into emDia_
// for removeCopiasAntigasEmDia.
void UpdateEngine::comparaLinha(ModuleRow& row, const std::string& pastaProgramas) {
    const FormatSettings& fs = deps_.format;
    const std::string nome = trim(row.caption);
    const std::string local = pastaProgramas + nome;
    ClientDataSet& ds = *cdsXML_;
    auto preencheCatalogo = [&](bool versionado) {
        if (versionado) {
            row.subItems[kColVersaoWeb] = ds.asText("VERSAOSTR", fs);
        } else {
            const DateTime data = fromDayFraction(ds.asDateTime("DATA"));
            const DateTime hora = fromDayFraction(ds.asDateTime("HORA"));
            row.subItems[kColVersaoWeb] =
                formatDateTime("DD/MM/YYYY", data, fs) + " " + formatDateTime("HH:MM", hora, fs);
        }
        row.subItems[kColTamanhoWeb] =
            ds.isNull("TAMANHO") ? formataTamanhoKb(0, fs) : formataTamanhoKb(ds.asDateTime("TAMANHO"), fs);
        const double upload = ds.asDateTime("DATAHORAUPLOAD");
        // When DATAHORAUPLOAD is zero, the catalogue's DATA is shown as the upload date instead.
        row.subItems[kColDataUpload] =
            formatDateTime("DD/MM/YYYY", fromDayFraction(upload != 0 ? upload : ds.asDateTime("DATA")), fs);
    };
    auto marca = [&] {
        row.checked = true;
        ++marcados_;
    };

    if (!fileExists(local)) {
        // The row is marked even when the caption finds no catalogue row; only the catalogue
        // columns stay empty then.
        if (ds.locate("ARQUIVO", row.caption)) preencheCatalogo(true);
        marca();
        return;
    }
    // An existing file whose lower-case name is not in the catalogue is left unmarked, with its
    // columns empty.
    if (!ds.locate("ARQUIVO", lowerAscii(nome))) return;
    const double versaoCatalogo = strToFloat(ds.asText("VERSAO", fs), fs);
    if (versaoCatalogo > 0) {
        const std::string versaoLocal = versaoArquivo(local);
        preencheCatalogo(true);
        row.subItems[kColVersaoPC] = versaoLocal;
        if (numeroDaVersao(versaoLocal, fs) != versaoCatalogo)
            marca();
        else
            emDia_.push_back(nome);
    } else {
        preencheCatalogo(false);
        const std::string quando = dataHoraArquivo(local);
        row.subItems[kColVersaoPC] = quando.empty() ? kDataPcAusente : quando;
        try {
            const auto web = lerDataHora(row.subItems[kColVersaoWeb], fs);
            const auto pc = lerDataHora(row.subItems[kColVersaoPC], fs);
            if (web && pc) {
                const std::string d = diferencaDataHora(*pc, *web);
                // The difference is a text. Any character other than '0' means the two moments
                // differ. For example, "0000" counts as up to date.
                if (d.find_first_not_of('0') != std::string::npos)
                    marca();
                else
                    emDia_.push_back(nome);
            }
            // A second test compared the digits of the size column with those
            // of the upload date: two unrelated numbers, which would fetch an
            // unchanged file again at every run. It is not applied.
        } catch (const std::exception&) {
            // A date that cannot be read leaves the row as it is.
        }
    }
    // This check is reached only for files that exist, because a missing file returns early above.
    // A missing help file therefore stays marked, while one that differs is unmarked again.
    // marcados_ is decremented so it still equals the number of checked rows.
    const std::string minusculo = lowerAscii(nome);
    if (row.checked && std::any_of(std::begin(kArquivosAjuda), std::end(kArquivosAjuda),
                                   [&](const char* a) { return minusculo == a; })) {
        row.checked = false;
        --marcados_;
    }
}

// The catalogue is read twice. The first pass fills the list with names and descriptions and is
// then closed. The second pass, reopened with its filter, serves the lookups in comparaLinha.
// Returns the count of marked rows.
int UpdateEngine::comparaComCatalogo(const std::string& pastaCatalogo, bool automatico) {
    createModuleList();
    frmListaModulos_->clear();
    nomesRecusados_.clear();
    emDia_.clear();
    carregaCatalogo(catalogueFileIn(pastaCatalogo));
    // Names and descriptions are plain text, so default settings are used rather than the
    // machine's format.
    const FormatSettings plain;
    for (cdsXML_->first(); !cdsXML_->eof(); cdsXML_->next())
        frmListaModulos_->addRow(cdsXML_->asText("ARQUIVO", plain), cdsXML_->asText("DESCRICAO", plain));
    cdsXML_.reset();

    const std::string catalogo = catalogueFileIn(pastaCatalogo);
    if (!fileExists(catalogo)) throw std::runtime_error(kCatalogoSumiu);
    carregaCatalogo(catalogo);
    marcados_ = 0;

    const std::string pastaProgramas = incluiBarraFinal(settings_->CAM_ARQ_ATUALIZA);
    for (ModuleRow& row : frmListaModulos_->lista) {
        // Names that are not simple file names are never joined to the program folder. They are
        // only collected for the message below.
        if (!ehNomeDeArquivoSimples(trim(row.caption))) {
            nomesRecusados_.push_back(row.caption);
            continue;
        }
        try {
            comparaLinha(row, pastaProgramas);
        } catch (const std::exception& e) {
            // An error from any row ends the whole comparison, with kErroComparacao put before its
            // message.
            throw std::runtime_error(std::string(kErroComparacao) + "\r\n" + e.what());
        }
    }
    // Runs only after every row is compared, so emDia_ is complete.
    if (automatico) removeCopiasAntigasEmDia(pastaProgramas);
    if (!nomesRecusados_.empty() && automatico) {
        std::string nomes;
        // For refused names a and b, this builds "a", "b" with each name in quotes.
        for (const auto& n : nomesRecusados_) nomes += (nomes.empty() ? "" : ", ") + ("\"" + n + "\"");
        SetMensagem("O catálogo de versões traz nomes de arquivo que não são nomes simples e foram ignorados: " + nomes);
    }
    return marcados_;
}

// A run killed after a module's new copy was in place but before the tidy-up
// leaves "X_old" beside a whole X (transfers and extractions only ever rename
// complete files into place). The start-up repair cannot tell that X from a
// damaged one and leaves it; the check can: X equals the catalogue, so it is
// not marked, the loop never looks at it again, and without this the old copy
// would stay in the program folder for good.
void UpdateEngine::removeCopiasAntigasEmDia(const std::string& pastaProgramas) {
    for (const std::string& nome : emDia_) {
        const std::string antigo = pastaProgramas + nome + "_old";
        std::error_code ec;
        // symlink_status keeps a link named X_old from being followed. Only a regular file is
        // removed, and a failed removal is skipped without a message.
        if (!fs::is_regular_file(fs::symlink_status(pathOf(antigo), ec))) continue;
        if (!fs::remove(pathOf(antigo), ec)) continue;
        const std::string m = "Execução anterior interrompida: a cópia anterior de \"" + nome +
                              "\" foi removida; o arquivo atual já está em dia.";
        SetMensagem(m);
        deps_.eventLog.info(m);
    }
}

// Every per-run field is reset before anything can throw, so ultimaFalha_ and ultimaContagem_
// describe only this run. Returns true only when at least one file is marked and nothing failed.
// In automatic runs the downloads start at once.
bool UpdateEngine::verificaAtualizacoes(bool automatico) {
    if (!settings_) throw std::logic_error("update engine used before bind()");
    bool result = true;
    ultimaFalha_.clear();
    ultimaContagem_.clear();
    ultimaForma_.reset();
    nomesRecusados_.clear();
    emDia_.clear();
    marcados_ = 0;
    resumo_ = {};
    createModuleList();
    if (automatico) {
        const DateTime now = deps_.clock.localNow();
        SetMensagem(std::string(kSeparatorLine));
        SetMensagem_e_Balloon("Verificação de Atualização iniciada: " + formatDateTime("DD/MM/YYYY", now, deps_.format) +
                              " as " + formatDateTime("HH:MM", now, deps_.format) + ".");
        recuperaExecucaoInterrompida();
    }
    try {
        config_ = deps_.loadConfig();
        escolheServidor(automatico);
        // The catalogue on disk is last run's: its digests may name older
        // files. Only the fresh catalogue's are checked (in the download loop).
        sha256_.clear();
        verificaDLL7z();

        const std::string pastaCatalogo = incluiBarraFinal(settings_->CAM_TABDEF);
        if (!directoryExists(pastaCatalogo)) forceDirectories(pastaCatalogo);
        std::error_code ec;
        // Any older set-aside copy is removed first, so the rename below has a free name. After
        // the rename, a catalogue found after the fetch can only be the new one. That is what the
        // check following extraction relies on.
        const std::string antigo = fileInFolderAnyCase(pastaCatalogo, kCatalogueXmlOld);
        if (fileExists(antigo)) fs::remove(pathOf(antigo), ec);
        const std::string atual = catalogueFileIn(pastaCatalogo);
        if (fileExists(atual)) fs::rename(pathOf(atual), pathOf(pastaCatalogo + kCatalogueXmlOld), ec);

        buscaCatalogo(automatico, pastaCatalogo);

        const std::string pacote = fileInFolderAnyCase(pastaCatalogo, kCatalogueZip);
        if (fileExists(pacote)) {
            try {
                descompactaArquivo(pastaCatalogo, pacote, extractOptions());
            } catch (const std::exception&) {
                // Judged below by whether the catalogue is there.
            }
        }
        if (!fileExists(catalogueFileIn(pastaCatalogo))) throw std::runtime_error(kSemCatalogo);

        comparaComCatalogo(pastaCatalogo, automatico);

        if (marcados_ > 0) {
            // One marked file gives the singular sentence; three give "Existem 3 Arquivos
            // Disponíveis para Atualização".
            ultimaContagem_ = marcados_ == 1 ? std::string("Existe 1 Arquivo Disponível para Atualização")
                                             : "Existem " + std::to_string(marcados_) +
                                                   " Arquivos Disponíveis para Atualização";
            if (automatico) {
                SetMensagem_e_Balloon(ultimaContagem_);
                SetMensagem(std::string(kSeparatorLine));
                baixaAtualizacoes(automatico);
            }
        } else {
            ultimaContagem_ = std::string(kNenhumaAtualizacao);
            if (automatico) {
                SetMensagem_e_Balloon(ultimaContagem_);
                SetMensagem(std::string(kSeparatorLine));
            }
            result = false;
        }
    } catch (const std::exception& e) {
        // The message is kept in both modes; only automatic runs also write it to the run log.
        ultimaFalha_ = e.what();
        if (automatico) {
            SetFalha(std::string(kFalhaVerificacao) + "\r\n\r\nErro: " + e.what());
            SetMensagem(std::string(kSeparatorLine));
        }
        result = false;
    }
    return result;
}

}  // namespace tavo
