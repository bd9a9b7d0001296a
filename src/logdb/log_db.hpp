#pragma once
// TLogDB: the client side of the product databases' session log. A program
// tells the database who and what it is by setting session context variables
// (through the product database's procedure SET_CONTEXTO), can switch the
// session's logging off, can name tables whose changes are not to be logged,
// and can add its own log lines (procedure ADDLOG).
//
// An object is bound to one connection, which it never closes; each operation
// runs its statements on that connection and returns the object again, so
// that calls chain:
//
//     TLogDB::GetInstance(&session)->iniciaLog()->logNomeUsuarioTAVO("ana");
//
// Failures are exceptions (ErroLogDB); database errors carry the server's
// text unchanged. Every value reaches the database as a string literal with
// its quotes doubled, or as a bound parameter.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "fdscripts/log_hooks.hpp"
#include "firebird/value.hpp"
#include "host/paths.hpp"

namespace tavo::fb {
class Session;
}

namespace tavo {

class ErroLogDB : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The log actions; a member reaches the database as its name.
enum class TAcaoLogDB {
    INCLUIU, ALTEROU, EXCLUIU, EXECUTOU, ENTROU, SAIU, SQL, ERRO, MSG, BACKUP,
    IMPLANTA, REIMPL, ACESSO, TERMO, AUTORIZA, LAYOUT, INCORPDE, DESINCDE, DESINCLE, TABDEF,
};
inline constexpr int kQuantidadeAcoesLogDB = 20;

class TEnumConverter {
public:
    // "INCLUIU" ... "TABDEF"; an ordinal outside the enumeration fails.
    static std::string nome(TAcaoLogDB acao);
};

// Where the running program is, for the values iniciaLog gathers. Empty
// fields mean the real ones: the running executable, and the host
// environment of its folder.
struct AmbienteLog {
    std::string programa;
    HostEnvironment host{};
};

// A parameter value for executaSQLParams. Text binds as a string; signed and
// unsigned integers of 16 to 64 bits as a 64-bit integer; float and double as
// floating point; bool as a Boolean; any other value (8-bit integers, 16-bit
// unsigned, dates...) as an fb::Value of its own kind.
using TValorParametro = std::variant<std::string, std::int16_t, std::int32_t, std::uint32_t, std::int64_t,
                                     std::uint64_t, float, double, bool, fb::Value>;

class ILogDB {
public:
    virtual ~ILogDB() = default;
    using Ptr = std::shared_ptr<ILogDB>;

    // Sets the eight SESSION_* variables that describe the program, the
    // machine and the server. All values are gathered before any statement
    // runs, so a failure while gathering sets none of them.
    virtual Ptr iniciaLog() = 0;
    virtual Ptr logLigado() = 0;
    virtual Ptr logDesligado() = 0;
    virtual Ptr logNomeUsuarioTAVO(const std::string& ANomeUsuarioTAVO) = 0;
    virtual Ptr logCpfUsuarioTAVO(const std::string& ACpfUsuarioTAVO) = 0;
    // Adds a table to SESSION_EXCEPT_TABLES (unless already there, letter
    // case ignored), removes it when the argument begins with "-", or clears
    // the list when the argument is blank.
    virtual Ptr addTabelaIgnoraLog(const std::string& ATabelaIgnoraLog) = 0;
    // A log line through ADDLOG; a blank text runs nothing. The action
    // defaults to MSG and the table to none (NULL).
    virtual Ptr addTextoLog(const std::string& ATexto, std::int32_t ADB) = 0;
    virtual Ptr addTextoLog(const std::string& ATexto, TAcaoLogDB AAcao, std::int32_t ADB) = 0;
    virtual Ptr addTextoLog(const std::string& ATexto, TAcaoLogDB AAcao, const std::string& ATabela,
                            std::int32_t ADB) = 0;
};

class TLogDB final : public ILogDB, public std::enable_shared_from_this<TLogDB> {
    struct Chave {
        explicit Chave() = default;
    };

public:
    static constexpr const char* kNomeClasse = "TLogDB";

    // A new session log on `conexao`. `parametros` is the connection's
    // parameter list ("name=value" lines, names in any letter case); when
    // empty it is read from the session's own settings. A closed connection
    // whose "Database" is set is opened and the log started (iniciaLog); an
    // open one is left to the caller. Fails with "Obrigado informar a
    // conexão!!!" without a connection.
    static ILogDB::Ptr GetInstance(fb::Session* conexao, std::vector<std::string> parametros = {},
                                   AmbienteLog ambiente = {});

    // Objects come only from GetInstance: this always fails, naming it.
    TLogDB();
    TLogDB(Chave, fb::Session* conexao, std::vector<std::string> parametros, AmbienteLog ambiente);

    ILogDB::Ptr iniciaLog() override;
    ILogDB::Ptr logLigado() override;
    ILogDB::Ptr logDesligado() override;
    ILogDB::Ptr logNomeUsuarioTAVO(const std::string& ANomeUsuarioTAVO) override;
    ILogDB::Ptr logCpfUsuarioTAVO(const std::string& ACpfUsuarioTAVO) override;
    ILogDB::Ptr addTabelaIgnoraLog(const std::string& ATabelaIgnoraLog) override;
    ILogDB::Ptr addTextoLog(const std::string& ATexto, std::int32_t ADB) override;
    ILogDB::Ptr addTextoLog(const std::string& ATexto, TAcaoLogDB AAcao, std::int32_t ADB) override;
    ILogDB::Ptr addTextoLog(const std::string& ATexto, TAcaoLogDB AAcao, const std::string& ATabela,
                            std::int32_t ADB) override;

    // Runs a statement without parameters, only while the connection is
    // open; on a closed one it does nothing.
    void executaSQL(const std::string& sql);
    // Runs a statement with named parameters (":NAME"), opening the
    // connection when needed. Names and values pair up in order; unequal
    // counts fail with "Quantidade de parametros e valores diferente.".
    void executaSQLParams(const std::string& sql, const std::vector<std::string>& nomes,
                          const std::vector<TValorParametro>& valores);

    // The value of a connection parameter (name in any letter case), or "".
    std::string parametro(const std::string& nome) const;

private:
    ILogDB::Ptr self();
    bool conectado() const;
    void setContexto(const std::string& nome, const std::string& valor);

    fb::Session* FConexaoFD = nullptr;
    std::vector<std::string> parametros_;
    AmbienteLog ambiente_;
};

// The script runner's hooks: each call takes a fresh session log on the
// script's connection and drops it at once.
class TLogDBHooks final : public ILogDBHooks {
public:
    explicit TLogDBHooks(AmbienteLog ambiente = {}) : ambiente_(std::move(ambiente)) {}
    void iniciaLog(fb::Session& connection, const std::vector<std::string>& params,
                   const std::string& logUsuarioSistema) override;
    void logDesligado(fb::Session& connection, const std::vector<std::string>& params) override;

private:
    AmbienteLog ambiente_;
};

// --- What iniciaLog gathers, one value each (for callers and tests). ---

// The program's file version "A.B.C.D": a Windows program's version
// resource; for an ELF program (this build) the project's own version in
// the same four-number form; "0.0.0.0" when there is none.
std::string versaoProcesso(const std::string& programa);
// Name, " (", address, ")"; either alone when the other is empty.
std::string descricaoComputador(const std::string& nome, const std::string& ip);
// The operating-system user, or "Unknown" when it cannot be read or does
// not fit the 20-character buffer the suite's programs read it into.
std::string usuarioSO(const std::string& nome);
// "S" for a program loaded as a library or run from a network share.
std::string sessaoWeb(const std::string& caminho);

// The tables of a SESSION_EXCEPT_TABLES list: items split at ";" and blanks;
// a double-quoted item runs to its closing quote (quotes removed, doubled
// ones undone).
std::vector<std::string> itensTabelas(const std::string& lista);

// Text as an SQL string literal: in single quotes, inner ones doubled.
std::string literalSQL(const std::string& valor);

}  // namespace tavo
