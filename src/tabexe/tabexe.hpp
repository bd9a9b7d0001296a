#pragma once
// The update database TABEXE.FDB: the service's connection to it (conTabEXE),
// its creation when missing, the CONFIG flag that decides whether the
// archive is written, and the reads and writes the update archive needs.
//
// The database lives in the suite's table-definitions folder
// (retornaCaminho("TB")). A local path opens with the embedded engine; a
// "server:path" or "server/port:path" location goes to that server over TCP.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "fdscripts/fd_scripts.hpp"
#include "firebird/connection.hpp"
#include "tabexe/tabexe_context.hpp"

namespace tavo {

inline constexpr const char* kTabExeUser = "ZULTAVO8";
inline constexpr const char* kTabExeFile = "TABEXE.FDB";
inline constexpr const char* kFlagCompartilhamento = "ATUALIZA_PELO_COMPARTILHAMENTO";

// Shown when [TABEXE] SENHA is empty: the database password has no built-in value.
extern const char* const kSenhaTabExeAusente;

// One row of ATUALIZACAO; a Null value is written as NULL. ARQUIVOSALVO may
// be given as a BlobSource (fb::Value::ofBlobSource) so that a large file is
// copied from disk while the row is written, never held whole in memory.
struct AtualizacaoRow {
    fb::Value CODIGO, ARQUIVO, DESCRICAO, VERSAO, VERSAOSTR, DATA, HORA, TAMANHO, ESTADO, USUARIO, DATAHORAUPLOAD,
        ARQUIVOSALVO, NOMEARQSALVO, EXTARQSALVO;
};

class TConTabEXE {
public:
    // conexaoOK: the service's flag "archive the downloaded files".
    TConTabEXE(const TabExeContext& ctx, bool& conexaoOK);
    ~TConTabEXE();
    TConTabEXE(const TConTabEXE&) = delete;
    TConTabEXE& operator=(const TConTabEXE&) = delete;

    // The fixed parameters, "name=value", with Database as the last connect
    // left it. The password is shown as "Password=****" (never in clear).
    std::vector<std::string> Params() const;
    const std::string& Database() const { return database_; }

    // Connected := true: the handler before, the attach, the handler after.
    Expected<void> Connect();
    // Commits an open transaction and closes.
    void Disconnect();
    bool Connected() const { return conn_.has_value() && conn_->isOpen(); }

    Expected<void> conTabEXEBeforeConnect();
    Expected<void> conTabEXEAfterConnect();

    // Opens the connection for a run: creates the database when needed (an
    // error of that step goes to the caller); a failed connect afterwards is
    // silent and leaves nothing to archive.
    Expected<void> abreConexaoTabEXE();
    // True when the connection is open at the end. Logs and returns false
    // when the client library is missing; creates the database when it
    // cannot be opened (not on the maker's own machines); fails with the
    // connect's error when even the new database cannot be opened.
    Expected<bool> criaBancoTabEXE();

    // cdsAtualizacao: the row with this code, if any (its blob read whole).
    Expected<std::optional<AtualizacaoRow>> cdsAtualizacaoAbre(int codigo);
    // Whether a row with this code exists, without reading its columns.
    Expected<bool> cdsAtualizacaoExiste(int codigo);
    // Writes the row: an update keyed on CODIGO when the code exists, else an
    // insert. A failure goes through trataErro and is returned.
    Expected<void> cdsAtualizacaoGrava(const AtualizacaoRow& row);
    // Applies one cached change: `onUpdateRecord` (may be empty) sees the row
    // first and may change it (the code of a new row), then the row is
    // written as cdsAtualizacaoGrava does, in whatever transaction is open.
    // Returns the number of rows that were not written (an update that found
    // its row gone); a failed statement goes through trataErro and is
    // returned.
    using UpdateRecordHandler = std::function<Expected<void>(AtualizacaoRow&)>;
    Expected<int> cdsAtualizacaoAplica(AtualizacaoRow& row, const UpdateRecordHandler& onUpdateRecord);
    // cdsBusca: a look-up on the database. A failed query is returned to the
    // caller and logs nothing: the suite's messages are for failed writes.
    Expected<fb::ResultTable> cdsBusca(const std::string& sql, const std::vector<fb::Value>& params = {});
    // The code for a new row: the highest + 1 (1 on an empty table).
    Expected<int> proximoCodigo();

    fb::Connection* connection() { return Connected() ? &*conn_ : nullptr; }
    const TabExeContext& context() const { return ctx_; }

private:
    // Insert or update; the rows the statement changed.
    Expected<std::int64_t> gravaLinha(const AtualizacaoRow& row);
    std::string clientLibrary() const;
    fb::ConnectParams connectParams() const;

    const TabExeContext& ctx_;
    bool& conexaoOK_;
    std::string database_;
    std::optional<fb::Connection> conn_;
};

// The creation script, one line, built from the runner's settings.
std::string scriptCriacaoTabEXE(const TFDScripts& fd);

// Text in single quotes, every single quote inside doubled.
std::string quotedStr(const std::string& s);

}  // namespace tavo
