#pragma once
// TFDScripts: the suite's reusable Firebird toolkit. It owns a private
// connection and the services settings, takes its settings from a record of
// texts (TParamsConfig), runs SQL scripts with optional transaction handling
// (collecting error texts instead of showing them) and makes sure a database
// user exists on the server.
//
// Calling order: construct; fill _paramsConfig (at least
// Server_Port_Database, User_Name and Password); setParamsConfig; the
// operations. setParamsConfig may be called again after the settings change.
#include <memory>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "fdscripts/log_hooks.hpp"
#include "firebird/script.hpp"
#include "firebird/services.hpp"

namespace tavo {

// The platform's names for the client library and where the system keeps it.
inline constexpr const char* kFbClientLib = "libfbclient.so";

struct TParamsConfig {
    std::string Server_Port_Database;
    std::string User_Name;
    std::string Password;
    std::string ClientLib;
    std::string PageSize = "8192";
    std::string DefaultCharacter = "WIN1252";
    std::string Default_User_Name = "SYSDBA";
    std::string Default_Password;
};

// How one service component talks to the services manager.
struct FDServiceSettings {
    bool tcpip = false;     // false: the local protocol
    std::string host;       // "server/port" for TCP/IP, empty otherwise
    std::string userName;
    std::string password;
    std::string database;   // validation, backup, restore
};

struct FDRestoreSettings {
    bool replaceExisting = true;
    bool useAllSpace = true;
    int pageSize = 0;
};

class TFDScripts {
public:
    // programDir: the folder standing for the program's own folder (where a
    // client library may be shipped). adminPassword: the administrator
    // password setting. logHooks: the session log (may be null).
    TFDScripts(std::string programDir, std::string adminPassword, ILogDBHooks* logHooks = nullptr);
    ~TFDScripts();
    TFDScripts(const TFDScripts&) = delete;
    TFDScripts& operator=(const TFDScripts&) = delete;

    TParamsConfig _paramsConfig;

    // Derives server, port and database from Server_Port_Database, normalises
    // ClientLib, configures the connection and the service settings. Fails
    // when PageSize is not a whole number.
    Expected<void> setParamsConfig();

    // Disconnects and connects again. True on success. On failure: false when
    // vMsgError is false; the client's error when it is true. Either way the
    // connection is left closed.
    Expected<bool> testCnx(bool vMsgError);
    void closeCnx();

    // Runs a script (see the .cpp for the exact rules). Never fails: false
    // after an error, with the messages in pErrorScriptExec.
    bool execScripts(const std::string& _sqls, int _nroScript, bool usaTransaction, bool logLigado,
                     const std::string& logUsuarioSistema);

    // Makes sure User_Name exists on the server, adding it with Password when
    // missing (as the administrator). False when the user list came back
    // empty; the services' error (server unreachable, login refused, user not
    // addable) otherwise.
    Expected<bool> verifFD_addUsrDB();

    // Firebird 3 lets only administrators, and users granted the right,
    // create databases: grants it to `user` as the administrator, through a
    // scratch database beside pDatabase that is dropped at once. A user name
    // that is not a plain identifier is refused.
    Expected<void> grantCreateDatabase(const std::string& user);

    const std::string& pErrorScriptExec() const { return FErrorScriptExec; }
    void setPErrorScriptExec(std::string v) { FErrorScriptExec = std::move(v); }
    const std::string& pDatabase() const { return vDatabase; }
    int nroScriptExec() const { return FNroScriptExec; }

    // Rebuilds the connection's parameter list, plain (the resting state:
    // Database = Server_Port_Database) or detailed (database, protocol, server
    // and port apart, for script runs); disconnects and switches auto-commit on.
    void configuraConexao(bool detalhada);

    // Observable state for callers and tests.
    const std::string& server() const { return vServer; }
    const std::string& port() const { return vPort; }
    // The connection's parameter list, "name=value" lines in order.
    const std::vector<std::string>& connectionParams() const { return params_; }
    bool autoCommit() const { return session_.autoCommit(); }
    bool connected() const { return session_.connected(); }
    bool inTransaction() const { return session_.inTransaction(); }
    const FDServiceSettings& infoService() const { return info_; }
    const FDServiceSettings& securityService() const { return security_; }
    const FDServiceSettings& maintenanceService() const { return maintenance_; }
    const FDRestoreSettings& restoreSettings() const { return restore_; }
    fb::Session& session() { return session_; }

private:
    void clientLibPadrao();
    void FDScriptError(const std::string& message);
    void appendError(const std::string& message);

    std::string programDir_;
    ILogDBHooks* logHooks_;
    std::string vServer = "localhost";
    std::string vPort = "3050";
    std::string vDatabase;
    int FNroScriptExec = -1;
    std::string FErrorScriptExec;
    std::vector<std::string> params_;
    FDServiceSettings info_, security_, maintenance_;
    FDRestoreSettings restore_;
    fb::Session session_;
};

}  // namespace tavo
