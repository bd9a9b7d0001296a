/*
 * Drives a Firebird connection and its service settings from the text fields of _paramsConfig.
 * setParamsConfig splits the location text into vServer, vPort and vDatabase, settles the client
 * library and fills the service settings, which later operations read. configuraConexao switches
 * the single session between a plain parameter set, kept at rest, and a detailed one used while
 * scripts run or a scratch database is made. Each switch disconnects the session and turns
 * auto-commit back on. Script errors are gathered in FErrorScriptExec rather than returned as
 * errors.
 */
#include "fdscripts/fd_scripts.hpp"

#include <algorithm>
#include <cctype>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tavo {

namespace {

// An empty folder stays empty, so file names joined to it stay relative.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

TFDScripts::TFDScripts(std::string programDir, std::string adminPassword, ILogDBHooks* logHooks)
    : programDir_(withSlash(std::move(programDir))), logHooks_(logHooks) {
    clientLibPadrao();
    // Stored before setParamsConfig runs, because that call copies Default_Password into
    // security_.
    _paramsConfig.Default_Password = std::move(adminPassword);
    // Construction cannot fail: the defaults hold a valid page size.
    (void)setParamsConfig();
}

// Disconnects the session this object owns.
TFDScripts::~TFDScripts() { closeCnx(); }

void TFDScripts::clientLibPadrao() { _paramsConfig.ClientLib = programDir_ + kFbClientLib; }

Expected<void> TFDScripts::setParamsConfig() {
    TParamsConfig& pc = _paramsConfig;

    // 1. Location.
    const std::string value = pc.Server_Port_Database;
    // A blank location leaves vServer, vPort and vDatabase as they were: at first "localhost",
    // "3050" and empty.
    if (!trim(value).empty()) {
        const auto colons = std::count(value.begin(), value.end(), ':');
        const bool backslash = value.find('\\') != std::string::npos;
        // A backslash marks a Windows path whose drive letter carries its own ":", so two colons
        // are needed before splitting; otherwise exactly one is. "srv/3050:C:\db\x.fdb" has two
        // colons and splits into server "srv", port "3050" and database "C:\db\x.fdb". A value
        // that does not split replaces only vDatabase.
        const bool doSplit = backslash ? colons >= 2 : colons == 1;
        if (doSplit) {
            const std::string v = trim(value);
            // "server/port:path". The "/" separates server and port only when
            // it comes before the first ":": in "server:/path" (a path on a
            // Linux server) it belongs to the path, which then reads as
            // "server:path" without "/".
            auto slash = v.find('/');
            if (slash != std::string::npos && slash > v.find(':')) slash = std::string::npos;
            vServer = trim(slash == std::string::npos ? std::string() : v.substr(0, slash));
            const std::string rest = trim(slash == std::string::npos ? v : v.substr(slash + 1));
            const auto colon = rest.find(':');
            vPort = trim(colon == std::string::npos ? std::string() : rest.substr(0, colon));
            vDatabase = trim(colon == std::string::npos ? rest : rest.substr(colon + 1));
        } else {
            vDatabase = value;
        }
    }

    // 2. Client library.
    const std::string lib = trim(pc.ClientLib);
    if (!lib.empty()) {
        // A bare file name is looked up in programDir_.
        if (extractFilePath(lib).empty()) pc.ClientLib = programDir_ + lib;
    } else {
        pc.ClientLib = programDir_ + kFbClientLib;
    }
    // A missing file, or any file whose name equals the default library's, is replaced by the
    // default library in programDir_.
    if (!fileExists(pc.ClientLib)) clientLibPadrao();
    if (lowerAscii(trim(extractFileName(pc.ClientLib))) == kFbClientLib) clientLibPadrao();

    // 4. Service components.
    FDServiceSettings base;
    // The services use TCP/IP with host "server/port" only when a server name remains; the port
    // may be blank, leaving a trailing "/".
    if (!trim(vServer).empty()) {
        base.tcpip = true;
        base.host = trim(vServer) + "/" + trim(vPort);
    }
    info_ = base;
    info_.userName = trim(pc.User_Name);
    info_.password = trim(pc.Password);
    // The security service logs in with the administrator pair, and the info and maintenance
    // services with the configured user.
    security_ = base;
    security_.userName = trim(pc.Default_User_Name);
    security_.password = trim(pc.Default_Password);

    // 5. The connection, plain.
    configuraConexao(false);

    // 8. Validation, backup and restore.
    maintenance_ = base;
    maintenance_.userName = trim(pc.User_Name);
    maintenance_.password = trim(pc.Password);
    maintenance_.database = trim(vDatabase);
    // The leading "0" turns a blank PageSize into "0", and the error text shows the prefixed
    // value. Every other setting is already updated at this point, so a failure only keeps the
    // previous restore_.
    const std::string pageText = "0" + trim(pc.PageSize);
    auto page = tryStrToInt(pageText);
    if (!page) return unexpected("'" + pageText + "' is not a valid integer value");
    restore_ = FDRestoreSettings{true, true, *page};
    return {};
}

// Disconnects first so the new parameters take effect on the next connect.
void TFDScripts::configuraConexao(bool detalhada) {
    (void)session_.disconnect();
    const TParamsConfig& pc = _paramsConfig;
    params_.clear();
    params_.push_back("DriverID=FB");
    params_.push_back("DriverName=Firebird");
    fb::ConnectParams cp;
    std::string prefix;
    if (detalhada) {
        const std::string server = trim(vServer);
        const std::string lowered = lowerAscii(server);
        const bool local = server.empty() || lowered.find("localhost") != std::string::npos ||
                           lowered.find("127.0.0.1") != std::string::npos;
        params_.push_back("Database=" + trim(vDatabase));
        params_.push_back(local ? "Protocol=Local" : "Protocol=TCPIP");
        params_.push_back("Server=" + server);
        params_.push_back("Port=" + trim(vPort));
        // The local protocol opens the file itself (embedded engine, or the
        // local server through loopback); TCP/IP names server and port.
        if (!local) prefix = server + (trim(vPort).empty() ? "" : "/" + trim(vPort)) + ":";
        // With server "db1" and port "3050", database "/d/x.fdb" is opened as "db1/3050:/d/x.fdb";
        // with a blank port the prefix is just "db1:".
        cp.database = prefix + trim(vDatabase);
    } else {
        params_.push_back("Database=" + trim(pc.Server_Port_Database));
        // Plain mode passes the configured location through whole, with no server prefix.
        cp.database = trim(pc.Server_Port_Database);
    }
    params_.push_back("User_Name=" + trim(pc.User_Name));
    params_.push_back("Password=" + trim(pc.Password));
    params_.push_back("CharacterSet=" + trim(pc.DefaultCharacter));
    params_.push_back("ServerCharSet=" + trim(pc.DefaultCharacter));
    params_.push_back("SQLDialect=3");
    params_.push_back("UseUnicode=False");
    cp.user = trim(pc.User_Name);
    cp.password = trim(pc.Password);
    cp.charset = trim(pc.DefaultCharacter);
    cp.dialect = 3;
    session_.setClientLibrary(pc.ClientLib);
    session_.setParams(cp);
    session_.setServerPrefix(prefix);
    // Every call turns auto-commit back on, which is how execScripts undoes its COMMIT switch on
    // the success path.
    session_.setAutoCommit(true);
}

// Disconnects first so an already open session cannot hide a broken setting; a successful connect
// stays open.
Expected<bool> TFDScripts::testCnx(bool vMsgError) {
    (void)session_.disconnect();
    auto r = session_.connect();
    if (r) return true;
    (void)session_.disconnect();
    if (vMsgError) return unexpected(r.error());
    return false;
}

void TFDScripts::closeCnx() { (void)session_.disconnect(); }

void TFDScripts::appendError(const std::string& message) {
    if (trim(message).empty()) return;
    // Messages are joined by a carriage return, with none before the first, so "a" then "b" gives
    // "a\rb". Blank messages are dropped.
    if (!trim(FErrorScriptExec).empty()) FErrorScriptExec += '\r';
    FErrorScriptExec += message;
}

void TFDScripts::FDScriptError(const std::string& message) { appendError(message); }

// The rules callers rely on:
// - a blank script returns true and leaves pErrorScriptExec as it was;
// - "!" and "&" are doubled here and undone by the runner, so that both reach
//   the server as written;
// - "COMMIT;" or "COMMIT WORK;" anywhere in the text (any case) switches
//   auto-commit off, leaving transactions to the script;
// - with usaTransaction, one failing command rolls everything back and adds
//   "Erro script <number>" after the command's message; without it, the
//   other commands stand and the result is true.
bool TFDScripts::execScripts(const std::string& _sqls, int _nroScript, bool usaTransaction, bool logLigado,
                             const std::string& logUsuarioSistema) {
    // A blank script changes neither FNroScriptExec nor FErrorScriptExec.
    if (trim(_sqls).empty()) return true;
    try {
        FNroScriptExec = _nroScript;
        FErrorScriptExec.clear();
        std::string text = replaceAll(_sqls, "!", "!!");
        text = replaceAll(text, "&", "&&");
        // Scripts run on the detailed parameters; this call also resets auto-commit before the
        // COMMIT check below.
        configuraConexao(true);
        const std::string upper = upperAscii(text);
        if (upper.find("COMMIT WORK;") != std::string::npos || upper.find("COMMIT;") != std::string::npos) {
            session_.setAutoCommit(false);
        }
        if (logHooks_ && !trim(logUsuarioSistema).empty()) {
            // Failures in the log hooks are swallowed so that logging cannot stop the script.
            try { logHooks_->iniciaLog(session_, params_, logUsuarioSistema); } catch (...) {}
        }
        if (logHooks_ && !logLigado) {
            try { logHooks_->logDesligado(session_, params_); } catch (...) {}
        }
        // An open transaction is reused rather than a new one started.
        if (usaTransaction && !session_.inTransaction()) {
            auto t = session_.startTransaction();
            if (!t) throw std::runtime_error(t.error().message);
        }
        fb::ScriptRunner runner(session_, {.macroEscapes = true});
        // The runner's messages go to FDScriptError, and a positive return counts as failure.
        const int errors = runner.run(text, [this](const std::string& m) { FDScriptError(m); });
        // If the script has ended the transaction itself, nothing is committed here and its errors
        // no longer make the run fail.
        if (usaTransaction && session_.inTransaction()) {
            // Thrown so that the catch block appends "Erro script N" after the runner's messages
            // and rolls back.
            if (errors > 0) throw std::runtime_error("Erro script " + std::to_string(FNroScriptExec));
            auto c = session_.commit();
            if (!c) throw std::runtime_error(c.error().message);
        }
        configuraConexao(false);
        return true;
    } catch (const std::exception& e) {
        appendError(e.what());
        if (usaTransaction && session_.inTransaction()) (void)session_.rollback();
        return false;
    }
}

Expected<void> TFDScripts::grantCreateDatabase(const std::string& user) {
    const std::string name = trim(user);
    // Only letters, digits, "_" and "$" are allowed, because the name goes unquoted into the GRANT
    // statement text.
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '$';
    });
    if (!plain) return unexpected("nome de usuário inválido para o Firebird: " + name);
    auto client = session_.client();
    if (!client) return unexpected(client.error());
    // Switches to the detailed parameters just long enough to copy the full database path with its
    // server prefix, then back to plain. From "db1/3050:/d/x.fdb" the scratch database becomes
    // "db1/3050:/d/x.fdb.grant.tmp", created with the Default_User_Name credentials.
    configuraConexao(true);
    fb::ConnectParams p = session_.params();
    p.database += ".grant.tmp";
    p.user = trim(_paramsConfig.Default_User_Name);
    p.password = trim(_paramsConfig.Default_Password);
    configuraConexao(false);
    auto scratch = fb::Connection::create(*client, p, {.pageSize = 0, .defaultCharset = "", .forcedWrites = true});
    if (!scratch) return unexpected(scratch.error());
    auto granted = scratch->execute("GRANT CREATE DATABASE TO USER " + name);
    // The scratch database is dropped whatever the grant's result; a grant error is reported ahead
    // of a drop error.
    auto dropped = scratch->dropDatabase();
    if (!granted) return unexpected(granted.error());
    if (!dropped) return unexpected(dropped.error());
    return {};
}

Expected<bool> TFDScripts::verifFD_addUsrDB() {
    auto client = session_.client();
    if (!client) return unexpected(client.error());
    // Logs in with security_, the administrator settings.
    fb::ServiceManager manager(*client, {security_.host, security_.userName, security_.password});
    auto users = manager.listUsers();
    if (!users) return unexpected(users.error());
    if (users->empty()) return false;
    const std::string& wanted = _paramsConfig.User_Name;
    // Exact, case-sensitive match against the untrimmed User_Name; when a match is found, nothing
    // is added.
    const bool found = std::any_of(users->begin(), users->end(),
                                   [&](const fb::ServerUser& u) { return u.userName == wanted; });
    if (!found) {
        fb::ServerUser user;
        user.userName = _paramsConfig.User_Name;
        auto added = manager.addUser(user, _paramsConfig.Password);
        if (!added) return unexpected(added.error());
    }
    return true;
}

}  // namespace tavo
