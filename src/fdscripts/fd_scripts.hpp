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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "fdscripts/log_hooks.hpp"
#include "firebird/script.hpp"
#include "firebird/services.hpp"
#include "platform/library_names.hpp"

namespace tavo {

// The platform's names for the client library and where the system keeps it.
inline constexpr const char* kFbClientLib = kClientLibraryFile;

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

// Version facts of the server and of the database (all texts, empty until set).
struct TGetParams {
    std::string GetFD, GetDescFD, GetSiglaFD, GetVrsFBClientRequired;
    std::string GetODS, GetDescODS, GetSiglaODS, GetPageSize, GetDescPageSize;
};

// The version rows that a server string and an on-disk structure map to.
void fillServerVersionFacts(TGetParams& p, const std::string& serverVersion);
void fillOdsFacts(TGetParams& p, const std::string& ods);

// The query that lists the database's other attachments, leaving out the
// suite's own programs from this machine's address; ownName goes into a
// LIKE pattern (its quotes doubled).
std::string consultaProcessosConectados(const std::string& ownName);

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
    TGetParams _getParams;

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

    // Server and database information. Every error goes on to the caller.
    // The server's version string; fills GetFD, GetDescFD, GetSiglaFD and
    // GetVrsFBClientRequired.
    Expected<std::string> getVrsFD();
    // Reconnects, reads the on-disk structure and page size; returns GetDescODS.
    Expected<std::string> getVrsDB();
    // The server's installation path (asked as the administrator).
    Expected<std::string> getCaminhoFD();
    // "address process" CR per other attachment (at most 20, then "...").
    Expected<std::string> getListaProcessosConectados();

    // Maintenance on the settings' database. Progress lines go to the
    // caller's list (may be null), trimmed, with the configured user names
    // shown as "*****" unless showUserNameMsgProgress; the service's error
    // messages are collected in the family's error property and the error
    // goes on to the caller. Backup and restore return false for a blank path.
    Expected<bool> execAnalyze(bool showUserNameMsgProgress, std::vector<std::string>* vMemoLines);
    Expected<bool> execSweep(bool showUserNameMsgProgress, std::vector<std::string>* vMemoLines);
    Expected<bool> execBackup(const std::string& pathBackupFile, bool showUserNameMsgProgress,
                              std::vector<std::string>* vMemoLines);
    Expected<bool> execRestore(const std::string& pathBackupFile, bool showUserNameMsgProgress,
                               std::vector<std::string>* vMemoLines);
    const std::string& pErrorValidateExec() const { return FErrorValidateExec; }
    const std::string& pErrorBackupExec() const { return FErrorBackupExec; }
    const std::string& pErrorRestoreExec() const { return FErrorRestoreExec; }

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
    // One maintenance family's state.
    struct Progress {
        bool showUserNames = false;
        std::vector<std::string>* lines = nullptr;
    };
    void progressLine(const Progress& family, const std::string& line) const;
    static void appendTo(std::string& property, const std::string& message);
    Expected<bool> runMaintenance(Progress& family, std::string& errorProperty,
                                  const std::function<Expected<void>(const fb::ServiceManager&, const fb::ServiceLine&)>& op);
    Expected<std::shared_ptr<fb::Client>> client();

    std::string programDir_;
    ILogDBHooks* logHooks_;
    std::string vServer = "localhost";
    std::string vPort = "3050";
    std::string vDatabase;
    int FNroScriptExec = -1;
    std::string FErrorScriptExec;
    std::string FErrorValidateExec, FErrorBackupExec, FErrorRestoreExec;
    Progress validate_, backup_, restoreProgress_;
    std::vector<std::string> params_;
    FDServiceSettings info_, security_, maintenance_;
    FDRestoreSettings restore_;
    fb::Session session_;
};

}  // namespace tavo
