// The second half of a run: every marked module is moved aside, fetched,
// unpacked and installed; in the end each one is either its new copy or its
// old copy put back; then every catalogue file is archived.
#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "base/files.hpp"
#include "base/text.hpp"
#include "dataset/catalogue.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_times.hpp"
#include "platform/file_paths.hpp"
#include "platform/pe_version.hpp"
#include "platform/process.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/download_servers.hpp"
#include "transfer/ftp_download_window.hpp"
#include "transfer/http_download_window.hpp"
#include "transfer/sha256.hpp"
#include "update/update_archive.hpp"
#include "update/update_engine.hpp"
#include "update/run_messages.hpp"
#include "update/update_text.hpp"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Thrown as the run's error message when no row of the module list is checked, so the run ends as
// a failure before anything is fetched.
constexpr const char* kNadaMarcado = "Nenhum Módulo foi Especificado para Download!";
// Compared with the trimmed, lower-cased caption of each checked row; when that row is marked,
// this program is started from the program folder once every module has been settled.
constexpr const char* kServidorPrograma = "tavoservidor.exe";
// Appended to a module's path while its new copy is fetched. The recovery and settle code strip it
// with a fixed length of 4, so that code relies on this suffix staying four characters long.
constexpr const char* kSufixoAntigo = "_old";

// Turns a failed Expected into an exception, so the catch in baixaAtualizacoes reports it like any
// other failure of the run.
void throwIfError(const Expected<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
}

// Every catalogue row takes part while it lives; the filter is put back as it
// was on every path.
class FiltroDesligado {
public:
    // Records whether the data set was filtered before switching the filter off, so the destructor
    // restores exactly that state on normal return and on exception alike.
    explicit FiltroDesligado(ClientDataSet& ds) : ds_(ds), estava_(ds.filtered()) { ds_.setFiltered(false); }
    ~FiltroDesligado() { ds_.setFiltered(estava_); }
    FiltroDesligado(const FiltroDesligado&) = delete;
    FiltroDesligado& operator=(const FiltroDesligado&) = delete;

private:
    ClientDataSet& ds_;
    bool estava_;
};

// A row the loop works on: marked, not one of the names it passes over, and a
// plain file name.
bool processada(const ModuleRow& row) {
    // The caption is trimmed before both name checks, so surrounding spaces neither hide an
    // ignored name nor make a plain name look invalid.
    const std::string nome = trim(row.caption);
    return row.checked && !ehNomeIgnoradoNoDownload(nome) && ehNomeDeArquivoSimples(nome);
}

// Uses symlink_status, so a dangling link still counts as something at that path. A status that
// cannot be read counts as nothing.
bool existeAlgo(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(pathOf(path), ec));
}

// A plain rename that, like the platform the suite was written for, never
// replaces an existing target: a stale "_old" keeps the current copy in place.
void moveSemSubstituir(const std::string& de, const std::string& para) {
    // Does nothing when the target already exists or the source is missing. A rename error is
    // swallowed: the file stays under its own name, and preparaLinha detects this because the name
    // is still present.
    if (existeAlgo(para) || !existeAlgo(de)) return;
    std::error_code ec;
    fs::rename(pathOf(de), pathOf(para), ec);
}

}  // namespace

// Each rule whose text occurs anywhere in the lower-cased name replaces every occurrence in that
// lower-cased name. Each rule starts again from the lower-cased name, so when several rules match,
// only the last one counts. Examples: "Tavo.EXE" becomes "tavo.zip", "pt.aff" becomes
// "pt.aff.zip", and "dados.zip" matches no rule and is returned as "dados.zip".
std::string nomePacote(std::string_view nome) {
    const std::string minusculo = lowerAscii(nome);
    std::string pacote = minusculo;
    struct Regra {
        const char* contem;
        const char* troca;
    };
    for (const Regra r : {Regra{".exe", ".zip"}, {".chm", ".zip"}, {".aff", ".aff.zip"}, {".dic", ".dic.zip"},
                          {".dll", ".zip"}})
        if (minusculo.find(r.contem) != std::string::npos) pacote = replaceAll(minusculo, r.contem, r.troca);
    return pacote;
}

// A case-insensitive substring test, not a test of the extension. Any name that contains ".zip",
// ".rar" or ".7z" anywhere is sent to the extractor.
bool ehPacoteCompactado(std::string_view pacote) {
    const std::string u = upperAscii(pacote);
    return u.find(".ZIP") != std::string::npos || u.find(".RAR") != std::string::npos ||
           u.find(".7Z") != std::string::npos;
}

// Any trimmed, lower-cased name that starts with "beta" is passed over, as are the fixed names
// below whatever their letter case.
bool ehNomeIgnoradoNoDownload(std::string_view nome) {
    const std::string n = lowerAscii(trim(nome));
    if (n.rfind("beta", 0) == 0) return true;
    for (const char* x : {"download.exe", "7z.dll", "7za.dll", "betadownload.exe", "beta7z.dll", "beta7za.dll"})
        if (n == x) return true;
    return false;
}

// The size test requires the leading dot, at least one character of the name, and the suffix. A
// bare "." followed by the suffix therefore does not count.
bool ehArquivoParcialDeTransferencia(std::string_view nome) {
    // ".<name>.tavo-partial" and ".<name>.tavo-partial-id": what a resume needs.
    for (const std::string_view sufixo : {detail::kPartialSuffix, detail::kPartialIdSuffix})
        if (nome.size() > sufixo.size() + 1 && nome[0] == '.' && nome.ends_with(sufixo)) return true;
    return false;
}

namespace {
// ".<name>.XXXXXX": what transfers wrote before partial files were kept.
bool ehTemporarioSemRetomada(std::string_view nome) {
    // Expects exactly six letters or digits after the last dot and a name of at least one
    // character before that dot. For example, ".x.zip.Ab12Cd" matches, while ".x.zip" does not.
    if (nome.size() < 9 || nome[0] != '.') return false;
    const std::size_t dot = nome.size() - 7;
    if (nome[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < nome.size(); ++i) {
        const char c = nome[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return dot > 1;
}

// The destination a partial file (or its identity) belongs to: ".x.zip.tavo-partial" -> "x.zip".
std::string destinoDoParcial(std::string_view nome) {
    // Strips the leading dot and whichever suffix matches first. A name with neither suffix gives
    // an empty string.
    for (const std::string_view sufixo : {detail::kPartialIdSuffix, detail::kPartialSuffix})
        if (nome.ends_with(sufixo)) return std::string(nome.substr(1, nome.size() - 1 - sufixo.size()));
    return {};
}
}  // namespace

// Covers both the older six-character temporary names and the current resumable partial files; the
// extractor's temporaries are checked separately.
bool ehArquivoTemporarioDeTransferencia(std::string_view nome) {
    return ehTemporarioSemRetomada(nome) || ehArquivoParcialDeTransferencia(nome);
}

// Collects every partial file of `pasta` that cannot serve a resume, removes it, and returns the
// names it removed. `pasta` must end with a separator, because the paths of both halves are built
// by plain concatenation.
std::vector<std::string> UpdateEngine::removeParciais(const std::string& pasta, const std::set<std::string>* manter) {
    std::vector<std::string> removidos;
    std::error_code ec;
    // The age limit is reloaded when a loader is available, so a changed setting applies without a
    // restart. When the limit is zero or less, every partial file is removed.
    const int dias = deps_.loadConfig ? deps_.loadConfig().partialMaxAgeDays : config_.partialMaxAgeDays;
    const double agora = toDayFraction(deps_.clock.localNow());
    std::vector<fs::path> entradas;
    // The listing is copied first so that the removals below do not disturb the directory
    // iteration. A listing error stops the copy with whatever entries were read so far.
    for (fs::directory_iterator it(pathOf(pasta), ec), end; !ec && it != end; it.increment(ec)) entradas.push_back(it->path());
    for (const auto& p : entradas) {
        const std::string nome = textOf(p.filename());
        std::error_code e2;
        // Only regular files are touched; links and folders that happen to carry a partial-looking
        // name stay.
        if (!ehArquivoParcialDeTransferencia(nome) || !fs::is_regular_file(fs::symlink_status(p, e2))) continue;
        const std::string destino = destinoDoParcial(nome);
        // Both halves are derived from the destination name, so a data file and its identity file
        // are judged together. A half whose partner is missing is removed.
        const std::string dados = pasta + "." + destino + std::string(detail::kPartialSuffix);
        const std::string identidade = pasta + "." + destino + std::string(detail::kPartialIdSuffix);
        // A resume needs both halves, young enough, of a file still wanted.
        bool fica = dias > 0 && fileExists(dados) && fileExists(identidade) &&
                    (!manter || manter->count(lowerAscii(destino)) > 0);
        if (fica) {
            // The age is counted in days from the data file's write time. For example, with a
            // limit of 2 days, a file written 2.5 days ago is removed. When the write time cannot
            // be read, the file is removed as well.
            const auto escrito = horaLocalDeEscrita(dados);
            fica = escrito && agora - toDayFraction(*escrito) <= dias;
        }
        // A file that fails to be removed is not listed.
        if (!fica && fs::remove(p, e2)) removidos.push_back(nome);
    }
    return removidos;
}

void UpdateEngine::removeParciaisForaDoCatalogo(const std::string& pastaProgramas) {
    // Without a catalogue nothing is removed, because nothing is known to be unwanted.
    if (!cdsXML_) return;
    ClientDataSet& ds = *cdsXML_;
    const FiltroDesligado semFiltro(ds);
    std::set<std::string> pacotes;
    for (ds.first(); !ds.eof(); ds.next()) {
        // Both the catalogue name and its package name are kept, because transfers write partials
        // under the package name. For example, "tavo.exe" also keeps partials of "tavo.zip".
        const std::string nome = lowerAscii(trim(ds.asText("ARQUIVO", deps_.format)));
        pacotes.insert(nome);
        pacotes.insert(nomePacote(nome));
    }
    removeParciais(pastaProgramas, &pacotes);
}

// First removes partial files by age and completeness alone, with no keep set. It then deletes
// leftover temporaries from transfers and extraction, and finally puts back each "_old" copy whose
// original name is free.
void UpdateEngine::recuperaExecucaoInterrompida() {
    if (!settings_) return;
    const std::string pasta = incluiBarraFinal(settings_->CAM_ARQ_ATUALIZA);
    std::error_code ec;
    if (!directoryExists(pasta)) return;
    std::vector<std::string> restaurados;
    std::vector<std::string> removidos = removeParciais(pasta, nullptr);
    std::vector<fs::path> entradas;
    for (fs::directory_iterator it(pathOf(pasta), ec), end; !ec && it != end; it.increment(ec)) entradas.push_back(it->path());
    for (const auto& p : entradas) {
        const std::string nome = textOf(p.filename());
        std::error_code e2;
        if (!fs::is_regular_file(fs::symlink_status(p, e2))) continue;
        // Old-style transfer temporaries cannot be resumed, and extraction temporaries are never
        // renamed after a crash, so both are simply deleted.
        if (ehTemporarioSemRetomada(nome) || ehArquivoTemporarioDeExtracao(nome)) {
            if (fs::remove(p, e2)) removidos.push_back(nome);
            continue;
        }
        // The size test makes sure a real name precedes "_old". When the original name is
        // occupied, the "_old" copy is left where it is.
        if (nome.size() > 4 && nome.ends_with(kSufixoAntigo)) {
            const std::string original = pasta + nome.substr(0, nome.size() - 4);
            if (!existeAlgo(original)) {
                fs::rename(p, pathOf(original), e2);
                if (!e2) restaurados.push_back(nome.substr(0, nome.size() - 4));
            }
        }
    }
    // Each restored module and the count of removed files go both to the on-screen messages and to
    // the event log.
    for (const auto& n : restaurados) {
        const std::string m = "Execução anterior interrompida: \"" + n + "\" voltou à cópia anterior (" + n +
                              kSufixoAntigo + ").";
        SetMensagem(m);
        deps_.eventLog.info(m);
    }
    if (!removidos.empty()) {
        const std::string m = "Execução anterior interrompida: " + std::to_string(removidos.size()) +
                              " arquivo(s) temporário(s) removido(s) de " + pasta + ".";
        SetMensagem(m);
        deps_.eventLog.info(m);
    }
}

void UpdateEngine::verificaPlugin() {
    const std::string plugin = pastaServico() + kPluginName;
    bool baixar = true;
    if (fileExists(plugin)) {
        const std::string versaoLocal = versaoArquivo(plugin);
        // A copy that is not what the catalogue names is fetched again before it is run.
        if (versaoLocal != "0" && programaDoServicoConfere(plugin, kPluginName)) {
            // Reads the version from the catalogue file in the table-definition folder, not from
            // the module list; settings_ was already checked by baixaAtualizacoes.
            const std::string catalogo =
                versaoNoCatalogo(catalogueFileIn(incluiBarraFinal(settings_->CAM_TABDEF)), kPluginName);
            baixar = numeroDaVersao(versaoLocal, deps_.format) < strToFloat(catalogo, deps_.format);
        }
    }
    if (baixar) baixaProgramaDoServico(kPluginName);
}

// Records the module's size and write time before moving it aside, so the settle step in
// baixaAtualizacoes can tell a new copy from an untouched one. A repeated name overwrites the
// earlier record.
void UpdateEngine::preparaLinha(const std::string& pastaProgramas, const std::string& nome) {
    const std::string x = pastaProgramas + nome;
    Antes antes;
    std::error_code ec;
    antes.existia = fileExists(x);
    if (antes.existia) {
        // Read errors are ignored; the recorded values then simply fail to match later and do not
        // abort the row.
        antes.tamanho = fs::file_size(pathOf(x), ec);
        antes.hora = fs::last_write_time(pathOf(x), ec).time_since_epoch().count();
    }
    moveSemSubstituir(x, x + kSufixoAntigo);
    // True only when the file existed and its name is free after the move attempt. A stale "_old"
    // blocks the move and leaves this false.
    antes.movido = antes.existia && !existeAlgo(x);
    antes_[nome] = antes;
}

// Flags the configured installers by case-insensitive name, then unpacks the package in place when
// it is an archive that is present on disk. An extraction failure is reported but not thrown, so
// the loop carries on.
void UpdateEngine::concluiLinha(const std::string& pastaProgramas, const std::string& nome, const std::string& pacote) {
    for (std::size_t i = 0; i < config_.installers.size(); ++i)
        if (upperAscii(nome) == upperAscii(config_.installers[i])) instaladores_[i] = true;
    const std::string arquivo = pastaProgramas + pacote;
    if (ehPacoteCompactado(pacote) && fileExists(arquivo)) {
        ExtractOptions opcoes = extractOptions();
        if (deps_.display) {
            TransferDisplay* display = deps_.display;
            // Progress is measured in packed bytes read against the archive's size, so the
            // displayed percentage follows the position in the archive. The lambda holds its own
            // copy of the package name.
            opcoes.progress = [display, pacote](const ExtractProgress& p) {
                TransferSnapshot snap;
                snap.file = "descompactando " + pacote;
                snap.received = static_cast<std::int64_t>(p.archiveRead);
                snap.total = static_cast<std::int64_t>(p.archiveBytes);
                display->update(snap);
            };
        }
        try {
            descompactaArquivo(pastaProgramas, arquivo, opcoes);
        } catch (const std::exception& e) {
            // The module keeps its old copy (put back below); the log says why.
            SetMensagem(std::string("Não foi possível descompactar ") + pacote + ": " +
                        replaceAll(e.what(), "\r", " "));
        }
        // A finished snapshot is sent even after a failed extraction, so the terminal line is
        // closed either way.
        if (deps_.display) {
            TransferSnapshot fim;
            fim.file = "descompactando " + pacote;
            fim.finished = true;
            deps_.display->update(fim);
        }
    }
}

// Clears both digest maps on every run. Digests are loaded only when the catalogue has the digest
// column; rows with an empty digest are left out, so their files are never checked.
void UpdateEngine::lembraSha256DoCatalogo() {
    sha256_.clear();
    recebidos_.clear();
    if (!cdsXML_ || !cdsXML_->fieldIndex(kCatalogueSha256Column)) return;
    ClientDataSet& ds = *cdsXML_;
    const FiltroDesligado semFiltro(ds);
    for (ds.first(); !ds.eof(); ds.next()) {
        const std::string esperado = trim(ds.asText(kCatalogueSha256Column, deps_.format));
        if (!esperado.empty()) sha256_[lowerAscii(trim(ds.asText("ARQUIVO", deps_.format)))] = esperado;
    }
}

// Both the lookup key and the returned digest are lower-cased. An empty result means no check
// applies.
std::string UpdateEngine::sha256Esperado(const std::string& nome) const {
    const auto it = sha256_.find(lowerAscii(nome));
    return it == sha256_.end() ? std::string() : lowerAscii(it->second);
}

// A name without a digest is accepted. A digest that is not valid hex is refused without reading
// the file. Otherwise the file is read and compared, and on success `motivo` is set to empty.
bool UpdateEngine::programaDoServicoConfere(const std::string& local, const std::string& nome, std::string* motivo) const {
    const std::string esperado = sha256Esperado(nome);
    if (esperado.empty()) return true;
    std::string porque;
    if (!isSha256Hex(esperado)) {
        porque = "o SHA-256 do catálogo (\"" + esperado + "\") não é válido";
    } else {
        const auto visto = sha256OfFile(local);
        if (!visto)
            porque = visto.error().message;
        else if (*visto != esperado)
            porque = "SHA-256 " + *visto + " difere do catálogo (" + esperado + ")";
    }
    if (motivo) *motivo = porque;
    return porque.empty();
}

// Looks up the digest by module name but checks the package file. A missing package or a missing
// digest passes here; a missing package is handled later, when the old copy is restored.
bool UpdateEngine::pacoteConfere(const std::string& pastaProgramas, const std::string& nome, const std::string& pacote) {
    const auto it = sha256_.find(lowerAscii(nome));
    const std::string arquivo = pastaProgramas + pacote;
    if (it == sha256_.end() || !fileExists(arquivo)) return true;
    std::string motivo;
    if (!isSha256Hex(it->second)) {
        motivo = "o SHA-256 do catálogo (\"" + it->second + "\") não é válido";
    } else {
        // The digest made on the way in, else (the plug-in's files) one read now.
        const auto visto = recebidos_.find(arquivo);
        // A digest recorded during the transfer is keyed by the package's full path and is used
        // once, then erased. An empty entry forces the file to be read again.
        auto recebido = visto != recebidos_.end() && !visto->second.empty() ? Expected<std::string>(visto->second)
                                                                             : sha256OfFile(arquivo);
        if (visto != recebidos_.end()) recebidos_.erase(visto);
        if (!recebido)
            motivo = recebido.error().message;
        else if (*recebido != lowerAscii(it->second))
            motivo = "SHA-256 " + *recebido + " difere do catálogo (" + lowerAscii(it->second) + ")";
    }
    if (motivo.empty()) return true;
    // Neither unpacked nor installed: without the file the loop puts the old
    // copy back, as for any failed transfer.
    std::error_code ec;
    // On refusal the package is deleted, so it is neither unpacked nor mistaken for a new copy.
    fs::remove(pathOf(arquivo), ec);
    SetMensagem("O pacote " + pacote + " foi recusado: " + motivo + ".");
    return false;
}

void UpdateEngine::baixaPeloPlugin(bool automatico, const std::string& pastaProgramas) {
    const std::string plugin = pastaServico() + kPluginName;
    int total = 0;
    // Counts every checked row, including those that processada passes over, so the "n of total"
    // message can end below the total.
    for (const auto& row : frmListaModulos_->lista) total += row.checked ? 1 : 0;
    int n = 0;
    for (const auto& row : frmListaModulos_->lista) {
        const std::string nome = trim(row.caption);
        if (!processada(row)) continue;
        if (automatico)
            SetMensagem_e_Balloon("Baixando " + std::to_string(n + 1) + " de " + std::to_string(total) + "  -  " +
                                  lowerAscii(row.caption));
        exigeConexao();
        encerraProcesso(plugin);
        preparaLinha(pastaProgramas, nome);
        const std::string pacote = nomePacote(nome);
        const ServiceSettings& s = *settings_;
        const std::string args = "\"" + packageUrl(s.HTTP_SERVER, pacote) + "\" \"" + pastaProgramas + "\" \"" +
                                 lowerAscii(trim(pacote)) + "\" \"" + s.USUARIO_SERVIDOR_PROX + "\" \"" +
                                 s.SENHA_SERVIDOR_PROX + "\" \"" + s.NOME_SERVIDOR_PROX + "\" \"" +
                                 s.PORTA_SERVIDOR_PROX + "\"";
        // A plug-in that fails to start does not stop the loop; the row's package is then absent,
        // and its old copy returns in the settle step.
        if (!executaPrograma(plugin, args, kSwShow, automatico, true, automatico, config_.windowsLauncher))
            SetMensagem("O plug-in de download não pôde ser iniciado para " + nome + ".");
        ++n;
        // The counter advances only for processed rows; the digest check gates unpacking.
        if (pacoteConfere(pastaProgramas, nome, pacote)) concluiLinha(pastaProgramas, nome, pacote);
    }
}

void UpdateEngine::baixaDireto(bool automatico, const std::string& pastaProgramas) {
    for (const auto& row : frmListaModulos_->lista) {
        const std::string nome = trim(row.caption);
        if (!processada(row)) continue;
        if (automatico) SetMensagem_e_Balloon("Baixando: " + lowerAscii(row.caption));
        preparaLinha(pastaProgramas, nome);
        const std::string pacote = nomePacote(nome);
        exigeConexao();
        // A fresh environment is built for each file. The transfer's outcome is judged only by
        // what is on disk afterwards.
        const TransferEnvironment env = transferEnvironment();
        if (settings_->OPC_BAIXAR_FTP) {
            downloadWithFtpWindow(env, *settings_, pastaProgramas, pacote, lowerAscii(settings_->FTP_SERVER));
        } else {
            downloadWithHttpWindow(env, *settings_, packageUrl(settings_->HTTP_SERVER, pacote), pastaProgramas + pacote,
                                   pacote);
        }
        if (pacoteConfere(pastaProgramas, nome, pacote)) concluiLinha(pastaProgramas, nome, pacote);
    }
}

void UpdateEngine::executaInstaladores(bool automatico, const std::string& pastaProgramas) {
    // The silent switches are passed only in automatic runs; interactive runs show the installer.
    const std::string parametros = automatico ? " /SILENT /NORESTART" : "";
    const auto limite = std::chrono::minutes(config_.installerTimeoutMinutes);
    for (std::size_t i = 0; i < config_.installers.size(); ++i) {
        // Set by concluiLinha for packages fetched during this run; reset at the start of
        // baixaAtualizacoes.
        if (!instaladores_[i]) continue;
        // The installer's name in the settings need not match the letter
        // case its package unpacked it with.
        const std::string programa = fileInFolderAnyCase(pastaProgramas, config_.installers[i]);
        const ProgramRun run =
            executaProgramaAte(programa, parametros, kSwShow, false, limite, config_.windowsLauncher);
        // An installer that exceeds the time limit is left running and the run continues.
        if (run.outcome == ProgramOutcome::NotStarted)
            SetMensagem("O instalador " + config_.installers[i] + " não pôde ser iniciado: " + run.why + ".");
        else if (run.outcome == ProgramOutcome::StillRunning)
            SetMensagem("O instalador " + config_.installers[i] + " ainda não terminou após " +
                        std::to_string(config_.installerTimeoutMinutes) +
                        " minutos ([INSTALADORES] TEMPO_LIMITE_MINUTOS); a atualização continua sem esperá-lo.");
    }
}

void UpdateEngine::arquivaCatalogo(bool automatico, const std::string& pastaProgramas) {
    // Needs a working connection, a catalogue and an open TabEXE connection; without a run log
    // nothing is archived.
    if (!conexaoOK_ || !cdsXML_ || !conTabEXE_) return;
    ClientDataSet& ds = *cdsXML_;
    // Every catalogue row takes part; the filter is put back on every path.
    const FiltroDesligado semFiltro(ds);
    if (ds.isEmpty()) return;
    RunLog* log = runLog_ ? runLog_() : nullptr;
    if (!log) return;
    UpdateArchiveContext ctx{*conTabEXE_, *log, conexaoOK_, Erros_, deps_.format};
    const std::size_t total = ds.recordCount();
    std::size_t i = 0;
    const FormatSettings& f = deps_.format;
    for (ds.first(); !ds.eof(); ds.next()) {
        ++i;
        const std::string arquivo = ds.asText("ARQUIVO", f);
        const std::string mensagem = "Atualizando Dados " + std::to_string(i) + " de " + std::to_string(total) +
                                     "  -  " + lowerAscii(arquivo);
        // Rows with names that are not plain are skipped but still advance the counter, so the
        // progress numbers stay aligned with the catalogue.
        if (!ehNomeDeArquivoSimples(trim(arquivo))) continue;  // never read from outside the program folder
        const bool gravou = gravaArquivosTabEXE(ctx, pastaProgramas + arquivo, arquivo, ds.asText("DESCRICAO", f),
                                                ds.asText("VERSAO", f), ds.asText("VERSAOSTR", f), ds.asText("DATA", f),
                                                ds.asText("HORA", f), ds.asText("TAMANHO", f), ds.asText("ESTADO", f),
                                                ds.asText("USUARIO", f), ds.asDateTime("DATAHORAUPLOAD"));
        if (gravou) {
            // Only rows that were actually written count as archived, and only those show the
            // balloon message.
            ++resumo_.arquivados;
            if (automatico) SetMensagem_e_Balloon(mensagem);
        }
    }
}

bool UpdateEngine::baixaAtualizacoes(bool automatico) {
    if (!settings_) throw std::logic_error("update engine used before bind()");
    bool result = true;
    // Resets the per-run state. The order below matters: the digests are loaded before the plug-in
    // and archive libraries are checked, and downloads finish before the installers and settle
    // loop run.
    instaladores_ = {};
    servidorMarcado_ = false;
    antes_.clear();
    if (automatico) {
        const DateTime now = deps_.clock.localNow();
        SetMensagem(std::string(kSeparatorLine));
        SetMensagem_e_Balloon("Download iniciado: " + formatDateTime("DD/MM/YYYY", now, deps_.format) + " as " +
                              formatDateTime("HH:MM", now, deps_.format) + ".");
    }
    try {
        config_ = deps_.loadConfig();
        escolheServidor(automatico);
        createModuleList();
        bool algum = false;
        for (const auto& row : frmListaModulos_->lista) {
            if (!row.checked) continue;
            algum = true;
            if (lowerAscii(trim(row.caption)) == kServidorPrograma) servidorMarcado_ = true;
        }
        // Nothing marked ends the run as a failure through the catch below.
        if (!algum) throw std::runtime_error(kNadaMarcado);

        // The fresh catalogue's digests first: the plug-in and the archive
        // libraries are checked against them too.
        lembraSha256DoCatalogo();
        if (settings_->USA_ACELERADOR) verificaPlugin();
        verificaDLL7z();

        const std::string pastaProgramas = incluiBarraFinal(settings_->CAM_ARQ_ATUALIZA);
        const std::string plugin = pastaServico() + kPluginName;
        bool viaPlugin = false;
        if (settings_->USA_ACELERADOR && fileExists(plugin)) {
            viaPlugin = canStart(plugin, config_.windowsLauncher);
            if (!viaPlugin && automatico)
                SetMensagem(kPluginNaoExecuta);
        }
        if (viaPlugin)
            baixaPeloPlugin(automatico, pastaProgramas);
        else
            baixaDireto(automatico, pastaProgramas);

        executaInstaladores(automatico, pastaProgramas);

        for (const auto& row : frmListaModulos_->lista) {
            const std::string nome = trim(row.caption);
            if (!processada(row)) continue;
            const std::string x = pastaProgramas + nome;
            std::error_code ec;
            const auto antes = antes_.find(nome);
            bool novo = false;
            // A present file drops its "_old" copy. It counts as new when it did not exist before,
            // was moved aside, or now differs in size or time. An absent file gets its "_old" copy
            // renamed back.
            if (fileExists(x)) {
                fs::remove(pathOf(x + kSufixoAntigo), ec);
                if (antes != antes_.end()) {
                    const Antes& a = antes->second;
                    // For example, a 1,000-byte module that a stale "_old" kept in place, and that
                    // still has the same size and time afterwards, counts as failed.
                    novo = !a.existia || a.movido || fs::file_size(pathOf(x), ec) != a.tamanho ||
                           fs::last_write_time(pathOf(x), ec).time_since_epoch().count() != a.hora;
                }
            } else {
                fs::rename(pathOf(x + kSufixoAntigo), pathOf(x), ec);
            }
            if (novo) {
                ++resumo_.atualizados;
            } else {
                ++resumo_.falharam;
                if (automatico) SetMensagem(std::string(kNaoAtualizado) + nome + "; a cópia anterior foi mantida.");
            }
        }
        // Unchecked rows count as unchanged.
        for (const auto& row : frmListaModulos_->lista) resumo_.inalterados += row.checked ? 0 : 1;
        // Runs after every module is settled, so partial files of packages still in the catalogue
        // survive for a later resume.
        removeParciaisForaDoCatalogo(pastaProgramas);

        if (servidorMarcado_ && fileExists(pastaProgramas + kServidorPrograma)) {
            if (!executaPrograma(pastaProgramas + kServidorPrograma, "", kSwShow, false, false, false,
                                 config_.windowsLauncher))
                SetMensagem(std::string("O programa servidor ") + kServidorPrograma + " não pôde ser iniciado.");
        }

        RunLog* log = runLog_ ? runLog_() : nullptr;
        if (log) {
            tabCtx_ = std::make_unique<TabExeContext>(
                TabExeContext{deps_.host, config_, *log, deps_.args, deps_.console});
            // The TabEXE connection is made only after the downloads; if it fails to open,
            // throwIfError ends the run as a failure.
            conTabEXE_ = std::make_unique<TConTabEXE>(*tabCtx_, conexaoOK_);
            throwIfError(conTabEXE_->abreConexaoTabEXE());
            arquivaCatalogo(automatico, pastaProgramas);
        }

        if (automatico) {
            SetMensagem_e_Balloon(std::string(kFimAtualizacao));
            SetMensagem(std::string(kSeparatorLine));
        }
    } catch (const std::exception& e) {
        if (automatico) {
            // Only automatic runs report the failure; interactive callers see just the false
            // result.
            SetFalha(std::string(kFalhaDownload) + "\r\n\r\nErro: " + e.what());
            SetMensagem(std::string(kSeparatorLine));
        }
        result = false;
    }
    return result;
}

}  // namespace tavo
