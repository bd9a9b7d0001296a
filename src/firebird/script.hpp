#pragma once
// SQL scripts: splitting into commands and running them on a session.
//
// Commands end with the current terminator (";" until a SET TERM changes it);
// terminators inside string literals, quoted names and comments do not count.
// The client commands SET TERM, SET SQL DIALECT, SET NAMES, SET CLIENTLIB,
// SET AUTODDL, CREATE DATABASE, COMMIT [WORK] and ROLLBACK [WORK] are carried
// out by the runner itself (the server does not know them, and a COMMIT sent
// to the server would end the transaction behind the session's back). A
// failing command is reported and counted, and the run goes on.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "firebird/connection.hpp"

namespace tavo::fb {

struct ScriptCommand {
    std::string text;  // without its terminator, trimmed
    int line = 1;      // where it starts (1-based)
};

// Splits a script; SET TERM commands are consumed, not returned. Commands that
// hold nothing but blanks and comments are dropped.
std::vector<ScriptCommand> splitScript(std::string_view script);

// The command with leading comments and blanks removed, for recognising
// client commands.
std::string stripLeadingComments(std::string_view command);

// A connection that opens itself on first use with the current settings, the
// way the scripts and the toolkit expect it to.
class Session {
public:
    Session() = default;
    Session(std::string clientLibrary, ConnectParams params);

    void setClientLibrary(std::string path);
    const std::string& clientLibrary() const { return clientLibrary_; }
    void setParams(ConnectParams params) { params_ = std::move(params); }
    ConnectParams& params() { return params_; }
    const ConnectParams& params() const { return params_; }
    // "host/port:" put before a CREATE DATABASE path that names no server.
    void setServerPrefix(std::string prefix) { serverPrefix_ = std::move(prefix); }
    const std::string& serverPrefix() const { return serverPrefix_; }

    void setAutoCommit(bool on);
    bool autoCommit() const { return autoCommit_; }

    // The open connection, connecting first when needed.
    Expected<Connection*> connection();
    Expected<void> connect();
    bool connected() const { return conn_.has_value() && conn_->isOpen(); }
    // Commits an open transaction and closes.
    Expected<void> disconnect();
    // Replaces the current connection (closing it first).
    void adopt(Connection conn);

    Expected<std::shared_ptr<Client>> client();

    bool inTransaction() const { return connected() && conn_->inTransaction(); }
    Expected<void> startTransaction();
    Expected<void> commit();
    Expected<void> rollback();

private:
    std::string clientLibrary_;
    ConnectParams params_;
    std::string serverPrefix_;
    bool autoCommit_ = true;
    std::shared_ptr<Client> client_;
    std::optional<Connection> conn_;
};

// Finds the client library to load for a configured path: the path itself
// when it exists; else, for the usual library name, the system's copy (as the
// suite's Windows loader would find it in the system folder).
std::string resolveClientLibrary(const std::string& configured);

struct ScriptOptions {
    // "!!" and "&&" stand for "!" and "&" (the toolkit doubles them so that
    // they are never taken for macro markers).
    bool macroEscapes = false;
};

class ScriptRunner {
public:
    using ErrorHandler = std::function<void(const std::string& message)>;

    explicit ScriptRunner(Session& session, ScriptOptions options = {});
    // Runs every command; returns how many failed. onError gets each
    // failure's full message, in order.
    int run(std::string_view script, const ErrorHandler& onError);

private:
    Expected<void> execute(const ScriptCommand& command);
    Expected<void> createDatabase(std::string_view command);
    Session& session_;
    ScriptOptions options_;
};

}  // namespace tavo::fb
