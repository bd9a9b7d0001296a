/*
 * Opens and keeps the connection to the TABEXE.FDB Firebird database and reads and writes its
 * ATUALIZACAO rows. abreConexaoTabEXE calls criaBancoTabEXE, which reconnects through Connect and,
 * when that fails, may create the database from scriptCriacaoTabEXE and connect again. Connect
 * resolves the path and prepares the user first, then attaches, then checks the CONFIG table. The
 * connection sets the caller's conexaoOK flag through a reference it holds. Messages go to the run
 * log and, when set, to a console stream.
 */
#include "tabexe/tabexe.hpp"

#include <filesystem>
#include <ostream>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/file_paths.hpp"
#include "tabexe/trata_erro.hpp"

namespace tavo {

const char* const kSenhaTabExeAusente =
    "A senha do banco de atualizações (TABEXE.FDB) não está configurada: defina SENHA na seção [TABEXE] de "
    "DOWNLOAD_TAVO8_SV.ini (ou a variável de ambiente TAVO_TABEXE_SENHA) e reinicie o serviço.";

namespace {

// The trailing separator lets file names be appended directly.
std::string programDir(const TabExeContext& ctx) {
    return withTrailingSeparator(ctx.host.exeDir);
}

// The machines of the maker's own Windows domains never create the database
// on their own.
bool makersDomain(const TabExeContext& ctx) {
    // The check ignores case and surrounding blanks, because the value is trimmed and upper-cased
    // first.
    const std::string domain = upperAscii(trim(variavelAmbiente(ctx, "USERDOMAIN")));
    return domain == "CORVANTI" || domain == "CORVANTILOCAL";
}

bool systemClientLibraryExists(const TabExeContext& ctx) {
    std::string dir = ctx.systemLibraryFolder;
    // With no folder set, the candidate names are checked exactly as given.
    if (!dir.empty()) dir = withTrailingSeparator(dir);
    for (const char* name : kClientLibraryCandidates) {
        if (fileExists(dir + name)) return true;
    }
    return false;
}

const char* const kConsultaConfig =
    "SELECT C.RDB$RELATION_NAME, C.RDB$FIELD_NAME AS FIELD_NAME FROM RDB$RELATION_FIELDS C WHERE "
    "C.RDB$RELATION_NAME = 'CONFIG'";

// This column order must match values(), rowFrom's indexes and the fourteen placeholders of the
// INSERT.
const char* const kCampos =
    "CODIGO, ARQUIVO, DESCRICAO, VERSAO, VERSAOSTR, DATA, HORA, TAMANHO, ESTADO, USUARIO, DATAHORAUPLOAD, "
    "ARQUIVOSALVO, NOMEARQSALVO, EXTARQSALVO";

std::vector<fb::Value> values(const AtualizacaoRow& r) {
    return {r.CODIGO, r.ARQUIVO, r.DESCRICAO, r.VERSAO, r.VERSAOSTR, r.DATA, r.HORA, r.TAMANHO,
            r.ESTADO, r.USUARIO, r.DATAHORAUPLOAD, r.ARQUIVOSALVO, r.NOMEARQSALVO, r.EXTARQSALVO};
}

AtualizacaoRow rowFrom(const std::vector<fb::Value>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13]};
}

}  // namespace

// Carriage returns become newlines only on the console; the run log keeps the text unchanged.
void TabExeContext::message(const std::string& text) const {
    runLog.add(text);
    if (console) *console << replaceAll(text, "\r", "\n") << '\n';
}

std::string variavelAmbiente(const TabExeContext& ctx, const std::string& name) { return ctx.host.envValue(name); }

// Embedded quotes are doubled, so O'Neil becomes 'O''Neil'.
std::string quotedStr(const std::string& s) { return "'" + replaceAll(s, "'", "''") + "'"; }

// After SET TERM, statements end with ^ instead of ;. The V-domains must come before the tables
// that use them. PageSize and DefaultCharacter are inserted without quotes.
std::string scriptCriacaoTabEXE(const TFDScripts& fd) {
    const TParamsConfig& p = fd._paramsConfig;
    std::string s;
    s += "SET SQL DIALECT 3; SET NAMES UTF8; SET CLIENTLIB ";
    s += quotedStr(p.ClientLib);
    s += "; ";
    s += "CREATE DATABASE ";
    s += quotedStr(fd.pDatabase());
    s += " ";
    s += "  USER ";
    s += quotedStr(p.User_Name);
    s += " PASSWORD ";
    s += quotedStr(p.Password);
    s += " ";
    s += "  PAGE_SIZE ";
    s += p.PageSize;
    s += " ";
    s += "  DEFAULT CHARACTER SET ";
    s += p.DefaultCharacter;
    s += "; ";
    s += "SET TERM ^ ; ";
    s += " ";
    s += "CREATE DOMAIN V20 AS VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^ ";
    s += " ";
    s += "CREATE DOMAIN V50 AS VARCHAR(50) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^ ";
    s += " ";
    s += "CREATE DOMAIN V200 AS VARCHAR(200) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^ ";
    s += " ";
    s += "CREATE DOMAIN V255 AS VARCHAR(255) CHARACTER SET WIN1252 COLLATE WIN_PTBR ^ ";
    s += " ";
    s += "CREATE TABLE ATUALIZACAO ( ";
    s += "    CODIGO         INTEGER NOT NULL, ";
    s += "    ARQUIVO        V50, ";
    s += "    DESCRICAO      V255, ";
    s += "    VERSAO         V20, ";
    s += "    VERSAOSTR      V20, ";
    s += "    DATA           DATE, ";
    s += "    HORA           TIME, ";
    s += "    TAMANHO        DOUBLE PRECISION, ";
    s += "    ESTADO         VARCHAR(2), ";
    s += "    USUARIO        V200, ";
    s += "    DATAHORAUPLOAD TIMESTAMP, ";
    s += "    ARQUIVOSALVO   BLOB SUB_TYPE 0 SEGMENT SIZE 4096, ";
    s += "    NOMEARQSALVO   V50, ";
    s += "    EXTARQSALVO    VARCHAR(10) ";
    s += ") ^ ";
    s += " ";
    s += "ALTER TABLE ATUALIZACAO ADD CONSTRAINT PK_ATUALIZACAO PRIMARY KEY (CODIGO) ^ ";
    s += " ";
    s += "CREATE TABLE CONFIG ( ";
    s += "    NOMEPARAM       V50 NOT NULL, ";
    s += "    VALOR           VARCHAR(1) ";
    s += ") ^ ";
    s += " ";
    s += "ALTER TABLE CONFIG ADD CONSTRAINT PK_CONFIG PRIMARY KEY (NOMEPARAM) ^ ";
    return s;
}

TConTabEXE::TConTabEXE(const TabExeContext& ctx, bool& conexaoOK) : ctx_(ctx), conexaoOK_(conexaoOK) {}

TConTabEXE::~TConTabEXE() { Disconnect(); }

// The password is masked here; the real attach uses connectParams, which carries it.
std::vector<std::string> TConTabEXE::Params() const {
    return {"DriverID=FB",
            "DriverName=Firebird",
            "Database=" + database_,
            std::string("User_Name=") + kTabExeUser,
            "Password=****",
            "CharacterSet=WIN1252",
            "ServerCharSet=WIN1252",
            "SQLDialect=3",
            "UseUnicode=False"};
}

std::string TConTabEXE::clientLibrary() const {
    return fb::resolveClientLibrary(programDir(ctx_) + kFbClientLib);
}

fb::ConnectParams TConTabEXE::connectParams() const {
    fb::ConnectParams p;
    p.database = database_;
    p.user = kTabExeUser;
    p.password = ctx_.config.tabexePassword;
    p.charset = "WIN1252";
    p.dialect = 3;
    return p;
}

// The path is resolved first and a thrown error is turned into a returned error. A missing
// password is reported before the admin step adds the TABEXE user with verifFD_addUsrDB.
Expected<void> TConTabEXE::conTabEXEBeforeConnect() {
    try {
        database_ = retornaCaminho("TB", ctx_.host) + kTabExeFile;
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    if (ctx_.config.tabexePassword.empty()) return unexpected(kSenhaTabExeAusente);
    TFDScripts fd(ctx_.host.exeDir, ctx_.config.firebirdAdminPassword);
    fd._paramsConfig.Default_User_Name = ctx_.config.firebirdAdminUser;
    fd._paramsConfig.Server_Port_Database = database_;
    fd._paramsConfig.User_Name = kTabExeUser;
    fd._paramsConfig.Password = ctx_.config.tabexePassword;
    if (auto r = fd.setParamsConfig(); !r) return r;
    auto added = fd.verifFD_addUsrDB();
    if (!added) return unexpected(added.error());
    return {};
}

// CONFIG is created when the catalog shows no columns for it. The second query repeats the check
// because the creation errors are ignored. If CONFIG is still absent, conexaoOK_ stays true.
Expected<void> TConTabEXE::conTabEXEAfterConnect() {
    fb::Connection& c = *conn_;
    auto config = c.query(kConsultaConfig);
    if (!config) return unexpected(config.error());
    if (config->empty()) {
        // Each on its own; a failure (no V50 domain, say) is ignored.
        (void)c.execute("CREATE TABLE CONFIG (     NOMEPARAM       V50 NOT NULL,     VALOR           VARCHAR(1) )");
        (void)c.execute("ALTER TABLE CONFIG ADD CONSTRAINT PK_CONFIG PRIMARY KEY (NOMEPARAM)");
    }
    conexaoOK_ = true;
    config = c.query(kConsultaConfig);
    if (!config) return unexpected(config.error());
    if (!config->empty()) {
        auto flag = c.query(std::string("SELECT NOMEPARAM, VALOR FROM CONFIG WHERE NOMEPARAM = '") +
                            kFlagCompartilhamento + "' AND VALOR = 'S'");
        if (!flag) return unexpected(flag.error());
        // A CONFIG row for kFlagCompartilhamento with VALOR 'S' turns conexaoOK_ off even though
        // the connection stays open.
        if (!flag->empty()) conexaoOK_ = false;
    }
    return {};
}

// Connect does nothing when already connected. A failure after attaching disconnects, so
// Connected() reports false again.
Expected<void> TConTabEXE::Connect() {
    if (Connected()) return {};
    if (auto r = conTabEXEBeforeConnect(); !r) return r;
    auto client = fb::Client::load(clientLibrary());
    if (!client) return unexpected(client.error());
    auto conn = fb::Connection::attach(*client, connectParams());
    if (!conn) return unexpected(conn.error());
    conn_.emplace(std::move(*conn));
    if (auto r = conTabEXEAfterConnect(); !r) {
        Disconnect();
        return r;
    }
    return {};
}

// Disconnect does nothing without a connection; the result of close is ignored.
void TConTabEXE::Disconnect() {
    if (!conn_) return;
    (void)conn_->close();
    conn_.reset();
}

// The result is true once connected. It is false when the client library is missing, on the listed
// domains outside design mode, or when no user was added. It is an error when the password is
// missing or the final connect fails. Disconnecting first makes the attempt use the current
// settings.
Expected<bool> TConTabEXE::criaBancoTabEXE() {
    const std::string dir = programDir(ctx_);
    if (!fileExists(dir + kFbClientLib) && !systemClientLibraryExists(ctx_)) {
        ctx_.message("Um arquivo DLL necessário para o correto funcionamento do sistema não foi encontrado (" + dir +
                     kFbClientLib + ") !!!");
        ctx_.message(std::string(kSeparatorLine));
        return false;
    }
    if (ctx_.config.tabexePassword.empty()) return unexpected(kSenhaTabExeAusente);

    Disconnect();
    if (Connect()) return true;

    if (!ctx_.args.design() && makersDomain(ctx_)) return false;

    // A local database is made under a temporary name and renamed when whole:
    // a creation cut short (power cut, a killed run) must not leave a broken
    // TABEXE.FDB that every later run fails to open. A server's path is not
    // ours to rename; there the server's own creation stands.
    const bool local = ehCaminhoLocalAbsoluto(database_);
    // The temporary name is the database path plus ".criando", for example TABEXE.FDB.criando
    // beside it.
    const std::string criando = database_ + ".criando";
    if (local) {
        std::error_code ec;
        std::filesystem::remove(pathOf(criando), ec);  // what a killed creation left
    }
    {
        TFDScripts fd(ctx_.host.exeDir, ctx_.config.firebirdAdminPassword);
        fd._paramsConfig.Default_User_Name = ctx_.config.firebirdAdminUser;
        fd._paramsConfig.Server_Port_Database = local ? criando : database_;
        fd._paramsConfig.User_Name = kTabExeUser;
        fd._paramsConfig.Password = ctx_.config.tabexePassword;
        if (auto r = fd.setParamsConfig(); !r) return unexpected(r.error());
        auto user = fd.verifFD_addUsrDB();
        if (!user) return unexpected(user.error());
        if (!*user) return false;
        auto exists = fd.testCnx(false);
        // The script runs only when testCnx returns false; if testCnx itself fails, nothing is
        // created.
        if (exists && !*exists) {
            // Without the right the creation fails and the connect below
            // reports it; an older server needs no grant and refuses it.
            (void)fd.grantCreateDatabase(kTabExeUser);
            // The outcome is judged by the connect below.
            (void)fd.execScripts(scriptCriacaoTabEXE(fd), -1, false, true, "");
        }
    }
    if (local && fileExists(criando)) {
        std::error_code ec;
        // An existing TABEXE.FDB is never replaced. Any .criando still present after the rename
        // attempt is removed.
        if (!std::filesystem::exists(pathOf(database_), ec)) std::filesystem::rename(pathOf(criando), pathOf(database_), ec);
        std::filesystem::remove(pathOf(criando), ec);
    }
    if (auto r = Connect(); !r) return unexpected(r.error());
    return true;
}

// Creation errors propagate. When creation returns false, one more connect is tried, and its
// failure only clears conexaoOK_, so success does not mean connected.
Expected<void> TConTabEXE::abreConexaoTabEXE() {
    auto created = criaBancoTabEXE();
    if (!created) return unexpected(created.error());
    if (!Connected()) {
        if (auto r = Connect(); !r) {
            Disconnect();
            // Nothing is archived from a database that did not open.
            conexaoOK_ = false;
        }
    }
    return {};
}

// An empty result gives an empty optional; only the first row is read.
Expected<std::optional<AtualizacaoRow>> TConTabEXE::cdsAtualizacaoAbre(int codigo) {
    auto r = cdsBusca(std::string("SELECT ") + kCampos + " FROM ATUALIZACAO WHERE CODIGO = ?", {fb::Value::ofInt(codigo)});
    if (!r) return unexpected(r.error());
    if (r->empty()) return std::optional<AtualizacaoRow>{};
    return std::optional<AtualizacaoRow>(rowFrom(r->rows.front()));
}

Expected<bool> TConTabEXE::cdsAtualizacaoExiste(int codigo) {
    auto r = cdsBusca("SELECT CODIGO FROM ATUALIZACAO WHERE CODIGO = ?", {fb::Value::ofInt(codigo)});
    if (!r) return unexpected(r.error());
    return !r->empty();
}

// The row is inserted when CODIGO is absent and updated otherwise. The UPDATE takes the CODIGO
// once more as its fifteenth parameter, for the WHERE clause. Every failure goes through trataErro
// before it is returned, and success yields execute's count.
Expected<std::int64_t> TConTabEXE::gravaLinha(const AtualizacaoRow& row) {
    if (!Connected()) return unexpected("A conexão com o banco TABEXE.FDB não está aberta.");
    auto fail = [&](const std::string& error) -> Expected<std::int64_t> {
        trataErro(error, ctx_);
        return unexpected(error);
    };
    // A null CODIGO is rejected before querying, with an error text in the server's validation
    // wording.
    if (row.CODIGO.isNull()) return fail("validation error for column \"ATUALIZACAO\".\"CODIGO\", value \"*** null ***\"");
    auto exists = conn_->query("SELECT 1 FROM ATUALIZACAO WHERE CODIGO = ?", {row.CODIGO});
    if (!exists) return fail(exists.error().message);
    auto v = values(row);
    Expected<std::int64_t> done = std::int64_t{0};
    if (exists->empty()) {
        done = conn_->execute(std::string("INSERT INTO ATUALIZACAO (") + kCampos +
                                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              v);
    } else {
        v.push_back(row.CODIGO);
        done = conn_->execute(
            "UPDATE ATUALIZACAO SET CODIGO = ?, ARQUIVO = ?, DESCRICAO = ?, VERSAO = ?, VERSAOSTR = ?, DATA = ?, "
            "HORA = ?, TAMANHO = ?, ESTADO = ?, USUARIO = ?, DATAHORAUPLOAD = ?, ARQUIVOSALVO = ?, "
            "NOMEARQSALVO = ?, EXTARQSALVO = ? WHERE CODIGO = ?",
            v);
    }
    if (!done) return fail(done.error().message);
    return done;
}

Expected<void> TConTabEXE::cdsAtualizacaoGrava(const AtualizacaoRow& row) {
    auto r = gravaLinha(row);
    if (!r) return unexpected(r.error());
    return {};
}

// The handler may change the row before it is written; its error goes to trataErro, like
// gravaLinha's.
Expected<int> TConTabEXE::cdsAtualizacaoAplica(AtualizacaoRow& row, const UpdateRecordHandler& onUpdateRecord) {
    if (onUpdateRecord) {
        if (auto r = onUpdateRecord(row); !r) {
            trataErro(r.error().message, ctx_);
            return unexpected(r.error());
        }
    }
    auto written = gravaLinha(row);
    if (!written) return unexpected(written.error());
    // The result is 1 when the write touched no rows and 0 otherwise.
    return *written == 0 ? 1 : 0;
}

Expected<fb::ResultTable> TConTabEXE::cdsBusca(const std::string& sql, const std::vector<fb::Value>& params) {
    if (!Connected()) return unexpected("A conexão com o banco TABEXE.FDB não está aberta.");
    return conn_->query(sql, params);
}

Expected<int> TConTabEXE::proximoCodigo() {
    auto r = cdsBusca("SELECT MAX(CODIGO) FROM ATUALIZACAO");
    if (!r) return unexpected(r.error());
    const auto& v = r->rows.at(0).at(0);
    // MAX over an empty table is NULL, which gives 1; a maximum of 41 gives 42.
    return v.isNull() ? 1 : static_cast<int>(v.integer) + 1;
}

}  // namespace tavo
