/*
 * Splits script text into commands and runs them against a lazily opened session. splitScript cuts
 * the text at the current terminator, skipping quoted text and comments, and handles SET TERM
 * itself. ScriptRunner::run passes each resulting command to execute. execute handles client-side
 * commands (dialect, names, client library, CREATE DATABASE, COMMIT/ROLLBACK) against the Session
 * and sends everything else to the connection. The Session caches the loaded client and one
 * connection, and connects only when a statement first needs it, applying its stored auto-commit
 * setting to every connection it opens or adopts.
 */
#include "firebird/script.hpp"

#include <cctype>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tavo::fb {

namespace {

// Tests only the six ASCII blanks, so bytes of multi-byte UTF-8 characters are never treated as
// blanks.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Upper-cased words of a command (outside literals), for matching client commands.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (isBlank(c)) {
            // Splits on blanks only; for example, "SET TERM ^ " gives the three words SET, TERM
            // and ^.
            if (!cur.empty()) out.push_back(upperAscii(cur)), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(upperAscii(cur));
    return out;
}

}  // namespace

std::string stripLeadingComments(std::string_view s) {
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (s.substr(i, 2) == "--") {
            auto nl = s.find('\n', i);
            i = nl == std::string_view::npos ? s.size() : nl + 1;
        } else if (s.substr(i, 2) == "/*") {
            auto end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            break;
        }
    }
    return std::string(s.substr(i));
}

// The terminator check comes after the quote and comment checks, so a ";" inside a literal or
// comment never ends a command.
std::vector<ScriptCommand> splitScript(std::string_view script) {
    std::vector<ScriptCommand> out;
    std::string term = ";";
    std::string cur;
    int line = 1;
    int startLine = 1;
    bool started = false;  // cur holds something other than blanks

    // Drops commands that are empty or only comments; kept commands keep their leading comments
    // and are reported at the line of their first non-blank character.
    auto finish = [&]() {
        std::string text = trim(cur);
        cur.clear();
        started = false;
        std::string bare = stripLeadingComments(text);
        if (trim(bare).empty()) return;
        auto w = words(bare);
        if (w.size() == 3 && w[0] == "SET" && w[1] == "TERM") {
            // SET TERM changes the terminator for what follows; its own words
            // keep their case ("^", "!!", ...).
            auto original = split(trim(bare), ' ');
            std::vector<std::string> parts;
            for (auto& p : original) if (!trim(p).empty()) parts.push_back(trim(p));
            // With exactly three words, the last part is the new terminator: "SET TERM ^ ;" (cut
            // at ";") switches to "^", and "SET TERM ; ^" switches back.
            term = parts.back();
            return;
        }
        out.push_back({text, startLine});
    };

    std::size_t i = 0;
    const std::size_t n = script.size();
    while (i < n) {
        char c = script[i];
        if (!started && !isBlank(c)) {
            started = true;
            startLine = line;
        }
        if (c == '\'' || c == '"') {
            // A literal or a quoted name; a doubled quote stays inside it.
            char q = c;
            cur += c;
            ++i;
            while (i < n) {
                char d = script[i];
                // Newlines inside literals still advance the line count, so later commands report
                // the right start line.
                if (d == '\n') ++line;
                cur += d;
                ++i;
                if (d == q) {
                    if (i < n && script[i] == q) { cur += q; ++i; continue; }
                    break;
                }
            }
            continue;
        }
        // The newline itself is left for the main loop, which counts it.
        if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            auto nl = script.find('\n', i);
            auto end = nl == std::string_view::npos ? n : nl;
            cur.append(script.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            auto close = script.find("*/", i + 2);
            auto end = close == std::string_view::npos ? n : close + 2;
            // An unterminated block comment runs to the end of the script.
            for (auto k = i; k < end; ++k) if (script[k] == '\n') ++line;
            cur.append(script.substr(i, end - i));
            i = end;
            continue;
        }
        if (script.compare(i, term.size(), term) == 0) {
            i += term.size();
            finish();
            continue;
        }
        if (c == '\n') ++line;
        cur += c;
        ++i;
    }
    // Text after the last terminator still becomes a command.
    finish();
    return out;
}

// ---------------------------------------------------------------------------

Session::Session(std::string clientLibrary, ConnectParams params)
    : clientLibrary_(std::move(clientLibrary)), params_(std::move(params)) {}

void Session::setClientLibrary(std::string path) {
    // Dropping the cached client makes the next client() call load the new library; an open
    // connection is left as it is.
    if (path != clientLibrary_) client_.reset();
    clientLibrary_ = std::move(path);
}

void Session::setAutoCommit(bool on) {
    // Also stored, so connections opened or adopted later get the same setting.
    autoCommit_ = on;
    if (connected()) conn_->setAutoCommit(on);
}

// Falls back to the system folder only when the configured file is missing and its name is empty
// or the standard client name; otherwise the configured path is returned unchanged and
// Client::load meets the failure.
std::string resolveClientLibrary(const std::string& configured) {
    if (fileExists(configured)) return configured;
    std::string name = extractFileName(configured);
    if (name.empty() || lowerAscii(name) == kClientLibraryName) {
        for (const char* candidate : kClientLibraryCandidates) {
            std::string p = std::string(kSystemLibraryFolder) + candidate;
            if (fileExists(p)) return p;
        }
    }
    return configured;
}

Expected<std::shared_ptr<Client>> Session::client() {
    // A failed load is not cached, so the next call tries again.
    if (client_) return client_;
    auto c = Client::load(resolveClientLibrary(clientLibrary_));
    if (!c) return unexpected(c.error());
    client_ = *c;
    return client_;
}

Expected<void> Session::connect() {
    if (connected()) return {};
    auto c = client();
    if (!c) return unexpected(c.error());
    auto conn = Connection::attach(*c, params_);
    if (!conn) return unexpected(conn.error());
    conn->setAutoCommit(autoCommit_);
    conn_.emplace(std::move(*conn));
    return {};
}

Expected<Connection*> Session::connection() {
    if (auto r = connect(); !r) return unexpected(r.error());
    // The pointer stays valid until disconnect() or adopt() replaces the connection.
    return &*conn_;
}

Expected<void> Session::disconnect() {
    if (!conn_) return {};
    auto r = conn_->close();
    // The connection is dropped even when close fails, and that error is still returned.
    conn_.reset();
    return r;
}

void Session::adopt(Connection conn) {
    (void)disconnect();
    conn.setAutoCommit(autoCommit_);
    conn_.emplace(std::move(conn));
}

Expected<void> Session::startTransaction() {
    auto c = connection();
    if (!c) return unexpected(c.error());
    return (*c)->startTransaction();
}

Expected<void> Session::commit() {
    // Without a connection there is nothing to end, so a COMMIT at the start of a script does not
    // attach.
    if (!connected()) return {};
    return conn_->commit();
}

Expected<void> Session::rollback() {
    if (!connected()) return {};
    return conn_->rollback();
}

// ---------------------------------------------------------------------------

namespace {

// Tokens of a client command: words, quoted literals (unquoted, '' undone) and "=".
struct Token {
    std::string text;
    bool quoted = false;
};

// Quotes are removed from quoted tokens and a doubled quote becomes one; "PAGE_SIZE=4096" gives
// PAGE_SIZE, "=" and 4096.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (isBlank(c)) { ++i; continue; }
        if (c == '\'' || c == '"') {
            std::string v;
            ++i;
            while (i < s.size()) {
                if (s[i] == c) {
                    if (i + 1 < s.size() && s[i + 1] == c) { v += c; i += 2; continue; }
                    ++i;
                    break;
                }
                v += s[i++];
            }
            out.push_back({v, true});
            continue;
        }
        if (c == '=') { out.push_back({"=", false}); ++i; continue; }
        std::string v;
        while (i < s.size() && !isBlank(s[i]) && s[i] != '=' && s[i] != '\'') v += s[i++];
        out.push_back({v, false});
    }
    return out;
}

// A quoted token never matches a keyword.
bool isWord(const Token& t, std::string_view w) { return !t.quoted && equalsIgnoreCaseAscii(t.text, w); }

}  // namespace

ScriptRunner::ScriptRunner(Session& session, ScriptOptions options) : session_(session), options_(options) {}

int ScriptRunner::run(std::string_view script, const ErrorHandler& onError) {
    std::string text(script);
    // The escapes are undone over the whole text before splitting, inside literals too.
    if (options_.macroEscapes) {
        text = replaceAll(text, "!!", "!");
        text = replaceAll(text, "&&", "&");
    }
    int errors = 0;
    // Keeps going after a failed command; the return value counts the failures.
    for (const auto& cmd : splitScript(text)) {
        auto r = execute(cmd);
        if (!r) {
            ++errors;
            if (onError) onError(r.error().message);
        }
    }
    return errors;
}

Expected<void> ScriptRunner::createDatabase(std::string_view command) {
    auto t = tokenize(command);
    // CREATE DATABASE|SCHEMA 'path' [USER 'u'] [PASSWORD 'p'] [PAGE_SIZE [=] n]
    //   [DEFAULT CHARACTER SET cs [COLLATION c]]
    if (t.size() < 3 || !t[2].quoted) return unexpected("CREATE DATABASE: o caminho do banco deve vir entre aspas");
    ConnectParams params = session_.params();
    CreateParams create;
    // Zero and empty leave page size and character set to the engine unless the command names
    // them.
    create.pageSize = 0;
    create.defaultCharset.clear();
    std::string path = t[2].text;
    for (std::size_t i = 3; i < t.size(); ++i) {
        auto next = [&]() -> Expected<std::string> {
            // Skips an optional "=", then takes the next token; "PAGE_SIZE = 4096" leaves i on
            // "4096", so the loop goes on after it.
            if (i + 1 < t.size() && t[i + 1].text == "=" && !t[i + 1].quoted) ++i;
            if (i + 1 >= t.size()) return unexpected("CREATE DATABASE: falta o valor de " + t[i].text);
            return t[++i].text;
        };
        if (isWord(t[i], "USER")) {
            auto v = next(); if (!v) return unexpected(v.error()); params.user = *v;
        } else if (isWord(t[i], "PASSWORD")) {
            auto v = next(); if (!v) return unexpected(v.error()); params.password = *v;
        } else if (isWord(t[i], "PAGE_SIZE")) {
            auto v = next(); if (!v) return unexpected(v.error());
            auto n = tryStrToInt(*v);
            if (!n) return unexpected("CREATE DATABASE: PAGE_SIZE inválido: " + *v);
            create.pageSize = *n;
        } else if (isWord(t[i], "DEFAULT") && i + 3 < t.size() && isWord(t[i + 1], "CHARACTER") &&
                   isWord(t[i + 2], "SET")) {
            create.defaultCharset = t[i + 3].text;
            i += 3;
            // A COLLATION clause is skipped and its value is not used.
            if (i + 2 < t.size() && isWord(t[i + 1], "COLLATION")) i += 2;
        } else if (isWord(t[i], "ROLE")) {
            auto v = next(); if (!v) return unexpected(v.error()); params.role = *v;
        } else {
            return unexpected("CREATE DATABASE: cláusula não suportada: " + t[i].text);
        }
    }
    // A path that names no server goes to the server the session points at.
    bool remote = path.find(':') != std::string::npos && !path.empty() && path[0] != '/';
    params.database = remote ? path : session_.serverPrefix() + path;
    auto client = session_.client();
    if (!client) return unexpected(client.error());
    auto conn = Connection::create(*client, params, create);
    if (!conn) return unexpected(conn.error());
    // The parameters change only after creation succeeds, and adopt closes any previous connection
    // before taking the new one.
    session_.setParams(params);
    session_.adopt(std::move(*conn));
    return {};
}

Expected<void> ScriptRunner::execute(const ScriptCommand& command) {
    std::string bare = trim(stripLeadingComments(command.text));
    auto w = words(bare);
    if (w.empty()) return {};
    if (w[0] == "SET" && w.size() >= 2) {
        if (w[1] == "SQL" && w.size() == 4 && w[2] == "DIALECT") {
            auto n = tryStrToInt(w[3]);
            // Only dialects 1 to 3 pass.
            if (!n || *n < 1 || *n > 3) return unexpected("SET SQL DIALECT: dialeto inválido: " + w[3]);
            // Stored in the session's parameters; this attaches nothing.
            session_.params().dialect = *n;
            return {};
        }
        if (w[1] == "NAMES" && w.size() == 3) {
            session_.params().charset = w[2];
            return {};
        }
        if (w[1] == "CLIENTLIB") {
            auto t = tokenize(bare);
            // Exactly one token must follow, e.g. "SET CLIENTLIB '/opt/lib/client.so'" gives three
            // tokens.
            if (t.size() != 3) return unexpected("SET CLIENTLIB: informe o caminho da biblioteca");
            session_.setClientLibrary(t[2].text);
            return {};
        }
        // Accepted and ignored.
        if (w[1] == "AUTODDL") return {};
    }
    if (w.size() >= 2 && w[0] == "CREATE" && (w[1] == "DATABASE" || w[1] == "SCHEMA")) return createDatabase(bare);
    // Only bare COMMIT, ROLLBACK or the WORK forms are handled here; longer forms go to the server
    // as statements.
    if ((w[0] == "COMMIT" || w[0] == "ROLLBACK") && (w.size() == 1 || (w.size() == 2 && w[1] == "WORK"))) {
        return w[0] == "COMMIT" ? session_.commit() : session_.rollback();
    }
    auto conn = session_.connection();
    if (!conn) return unexpected(conn.error());
    // Sends the command's original text, leading comments included, rather than the trimmed form
    // used for matching.
    auto r = (*conn)->execute(command.text);
    if (!r) return unexpected(r.error());
    return {};
}

}  // namespace tavo::fb
