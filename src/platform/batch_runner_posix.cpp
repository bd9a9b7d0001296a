/*
 * Runs a small batch file line by line with a program counter. runBatchFile decodes the file from
 * Windows-1252, turns "%%" into "%", splits it into lines and hands them to Runner. Runner
 * dispatches each line on its first word and keeps the errorlevel, standard output, diagnostics
 * and a stop flag. GOTO and IF may return the index of the next line to run. NET USE turns its
 * target into host, port and share, writes a temporary credentials file, and runs smbclient
 * against the share to test the login, setting errorlevel 0 or 2.
 */
#include "platform/batch_runner.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/file_paths.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace tavo {
namespace {

// The errorlevel an unrecognised command leaves, as cmd.exe does.
constexpr int kUnknownCommand = 9009;
constexpr int kNetFailure = 2;
// A batch that jumps back forever must still end, and soon: the service's
// own batch takes about thirty steps, and a loop through NET USE would reach
// the share once a turn (fuzzing found such loops taking seconds).
constexpr int kMaxSteps = 10000;

// Printed on success; kNetSyntax goes to diagnostics on a malformed NET line.
constexpr std::string_view kNetSuccess = "O comando foi concluído com êxito.";
constexpr std::string_view kNetSyntax = "A sintaxe deste comando é:\r\nNET USE [dispositivo | *] [\\\\computador\\compartilhamento] [senha] [/USER:usuário] [/PERSISTENT:{YES | NO}]";

struct Share {
    std::string host;
    std::string port;
    std::string share;
};

// "\\host\share\..." or "//host/share/..."; the host may carry ":port" (our
// addition, for servers on private ports).
std::optional<Share> parseShare(const std::string& path) {
    // Paths that ehCaminhoDeRede rejects give no share. Otherwise the first two characters are
    // dropped and backslashes become slashes, so "\\srv\dados\sub" gives host "srv" and share
    // "dados".
    if (!ehCaminhoDeRede(path)) return std::nullopt;
    std::string rest = replaceAll(path.substr(2), "\\", "/");
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    Share s;
    s.host = rest.substr(0, slash);
    std::string share = rest.substr(slash + 1);
    s.share = share.substr(0, share.find('/'));
    // The last ":" splits off a port unless the host contains "]". For example "srv:4450" gives
    // port 4450, while "srv:" and "srv:44a" are rejected.
    const auto colon = s.host.rfind(':');
    if (colon != std::string::npos && s.host.find(']') == std::string::npos) {
        s.port = s.host.substr(colon + 1);
        s.host.resize(colon);
        if (s.port.empty() || !tryStrToInt(s.port) || s.port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
    }
    if (s.host.empty() || s.share.empty()) return std::nullopt;
    return s;
}

// Words of a command line as NET reads them: blanks separate, double quotes
// group and are dropped.
std::vector<std::string> netWords(std::string_view line) {
    std::vector<std::string> words;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) words.push_back(std::move(cur));
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) words.push_back(std::move(cur));
    return words;
}

// A credentials file readable by the service's account only, removed when the
// object goes away, on every path.
class CredentialsFile {
public:
    static Expected<CredentialsFile> create(const std::string& dir, std::string_view content) {
        // mkstemp fills in the XXXXXX and creates the file exclusively. The leading dot keeps it
        // out of plain listings.
        std::string tmpl = withTrailingSeparator(dir.empty() ? "." : dir) + ".netuse-XXXXXX";
        const int fd = ::mkstemp(tmpl.data());  // mode 0600
        if (fd < 0) return unexpected("não foi possível criar o arquivo de credenciais em \"" + dir + "\"");
        // The object exists before the write, so every failure below still removes the file
        // through the destructor.
        CredentialsFile f(tmpl);
        ::fchmod(fd, 0600);
        std::size_t done = 0;
        bool ok = true;
        while (done < content.size()) {
            // The loop retries on EINTR and continues after partial writes; a zero or negative
            // count fails.
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // A failed close also counts as a failed write.
        ok = ::close(fd) == 0 && ok;
        if (!ok) return unexpected("não foi possível gravar o arquivo de credenciais em \"" + dir + "\"");
        return f;
    }
    // The moved-from object's path is emptied so that only one owner unlinks the file; assignment
    // is deleted.
    CredentialsFile(CredentialsFile&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    CredentialsFile& operator=(CredentialsFile&&) = delete;
    ~CredentialsFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    explicit CredentialsFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

class Runner {
public:
    Runner(const BatchRunnerOptions& options, std::string batchDir) : options_(options), batchDir_(std::move(batchDir)) {}

    BatchResult run(const std::vector<std::string>& lines) {
        std::size_t pc = 0;
        // Each executed line, jumps included, counts as one step. The run ends past the last line,
        // at kMaxSteps, or when stopped_ is set.
        for (int steps = 0; pc < lines.size() && steps < kMaxSteps; ++steps) {
            const auto next = execute(lines, lines[pc]);
            if (stopped_) break;
            // A jump gives the index after a label line; otherwise the next line runs.
            pc = next ? *next : pc + 1;
        }
        return std::move(result_);
    }

private:
    void out(std::string_view text) {
        result_.output += text;
        result_.output += "\r\n";
    }
    void diag(std::string_view text) {
        result_.diagnostics += text;
        result_.diagnostics += "\r\n";
    }

    // Runs one command; a jump gives the index of the next line to run.
    std::optional<std::size_t> execute(const std::vector<std::string>& lines, std::string_view raw) {
        // Any number of "@" signs may lead the line.
        std::string line = trimLeft(raw);
        while (!line.empty() && line.front() == '@') line = trimLeft(std::string_view(line).substr(1));
        if (line.empty() || line.front() == ':') return std::nullopt;  // blank line or label
        // "." also ends the word, so "echo." gives verb ECHO with the rest ".".
        const auto wordEnd = line.find_first_of(" \t.");
        const std::string verb = upperAscii(line.substr(0, wordEnd));
        const std::string rest = wordEnd == std::string::npos ? std::string() : line.substr(wordEnd);

        if (verb == "ECHO") {
            echo(rest);
        } else if (verb == "REM") {
        } else if (verb == "GOTO") {
            return jump(lines, trim(rest));
        } else if (verb == "IF") {
            return conditional(lines, trim(rest));
        } else if (verb == "EXIT") {
            exitBatch(trim(rest));
        } else if (verb == "NET") {
            net(rest);
        } else {
            diag("'" + line.substr(0, line.find_first_of(" \t")) +
                 "' não é reconhecido como um comando interno ou externo, um programa operável ou um arquivo em lotes.");
            result_.errorLevel = kUnknownCommand;
        }
        return std::nullopt;
    }

    // rest still starts with its separator. "echo hello" prints "hello", "echo." prints an empty
    // line, "echo off" prints nothing, and "echo. off" prints " off".
    void echo(const std::string& rest) {
        if (rest.empty()) {
            out("ECHO está desativado.");
            return;
        }
        // "echo." and "echo text": the first character after the word is only a separator.
        const std::string text = rest.substr(1);
        const std::string word = upperAscii(trim(text));
        if (rest.front() != '.' && (word == "OFF" || word == "ON")) return;  // commands are never echoed anyway
        out(text);
    }

    std::optional<std::size_t> jump(const std::vector<std::string>& lines, const std::string& target) {
        std::string label = target;
        if (!label.empty() && label.front() == ':') label.erase(0, 1);
        // Only the first word counts. "goto :eof" and "goto eof" both stop the batch.
        label = label.substr(0, label.find_first_of(" \t"));
        if (equalsIgnoreCaseAscii(label, "EOF")) {
            stopped_ = true;
            return std::nullopt;
        }
        // The search starts at the top, and the first matching label wins. A lone ":" is skipped.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string l = trimLeft(lines[i]);
            if (l.size() < 2 || l.front() != ':') continue;
            l.erase(0, 1);
            if (equalsIgnoreCaseAscii(l.substr(0, l.find_first_of(" \t")), label)) return i + 1;
        }
        diag("O sistema não pode encontrar o rótulo de lotes especificado - " + label);
        // A missing label sets errorlevel 1 and stops the batch, as cmd.exe does.
        result_.errorLevel = 1;
        stopped_ = true;
        return std::nullopt;
    }

    std::optional<std::size_t> conditional(const std::vector<std::string>& lines, const std::string& text) {
        std::vector<std::string> words;
        std::string rest = text;
        bool negate = false;
        auto take = [&rest]() {
            rest = trimLeft(rest);
            const auto end = rest.find_first_of(" \t");
            std::string w = rest.substr(0, end);
            rest = end == std::string::npos ? std::string() : rest.substr(end);
            return w;
        };
        std::string w = take();
        if (equalsIgnoreCaseAscii(w, "NOT")) {
            negate = true;
            w = take();
        }
        const std::string number = take();
        const auto level = tryStrToInt(number);
        // Only the form "[NOT] ERRORLEVEL N command" is accepted; anything else stops the batch
        // with errorlevel 1.
        if (!equalsIgnoreCaseAscii(w, "ERRORLEVEL") || !level || trim(rest).empty()) {
            diag("A sintaxe do comando está incorreta.");
            result_.errorLevel = 1;
            stopped_ = true;
            return std::nullopt;
        }
        // The test is errorLevel >= N, inverted by NOT. With errorlevel 2, both "if errorlevel 1"
        // and "if not errorlevel 3" run their command. A GOTO inside it returns its jump through
        // execute.
        if ((result_.errorLevel >= *level) != negate) return execute(lines, trimLeft(rest));
        return std::nullopt;
    }

    void exitBatch(const std::string& rest) {
        std::string args = rest;
        if (startsWithIgnoreCaseAscii(args, "/B")) args = trim(args.substr(2));
        // A non-numeric value gives 0; without a value, the errorlevel is left as it is.
        if (!args.empty()) result_.errorLevel = strToIntDef(args.substr(0, args.find_first_of(" \t")), 0);
        stopped_ = true;
    }

    void net(const std::string& rest) {
        auto words = netWords(rest);
        // NET without USE gets the syntax text and errorlevel 1.
        if (words.empty() || !equalsIgnoreCaseAscii(words.front(), "USE")) {
            diag(kNetSyntax);
            result_.errorLevel = 1;
            return;
        }
        words.erase(words.begin());
        std::string path, password, user, domain;
        bool havePassword = false;
        for (const auto& w : words) {
            // A word starting with "/" is a switch unless it is a network path, so "//host/share"
            // stays the target.
            if (!w.empty() && w.front() == '/' && !ehCaminhoDeRede(w)) {
                const auto colon = w.find(':');
                const std::string name = upperAscii(w.substr(0, colon));
                const std::string value = colon == std::string::npos ? std::string() : w.substr(colon + 1);
                if (name == "/USER" || name == "/U") {
                    user = value;
                } else if (name == "/PERSISTENT" || name == "/P") {
                    // /PERSISTENT is checked for YES or NO and otherwise ignored.
                    if (!equalsIgnoreCaseAscii(value, "YES") && !equalsIgnoreCaseAscii(value, "NO")) return syntaxError();
                } else {
                    return syntaxError();
                }
            } else if (path.empty() && (w == "*" || (w.size() == 2 && w[1] == ':'))) {
                // A "*" or "X:" before the path is skipped. After that, the first word is the
                // path, the second is the password, and any further word is a syntax error.
                continue;  // a local device name: nothing is mapped here
            } else if (path.empty()) {
                path = w;
            } else if (!havePassword) {
                password = w;
                havePassword = true;
            } else {
                return syntaxError();
            }
        }
        const auto backslash = user.find('\\');
        // For example "DOM\ana" gives domain "DOM" and user "ana".
        if (backslash != std::string::npos) {
            domain = user.substr(0, backslash);
            user = user.substr(backslash + 1);
        }
        const auto share = parseShare(path);
        // The word is not repeated: with an empty path in its place it is the password.
        if (!share)
            return netFailure("Erro de sistema 67.",
                              "O nome da rede não foi encontrado (NET USE aceita \\\\servidor\\compartilhamento "
                              "ou //servidor/compartilhamento).");
        authenticate(*share, user, password, domain);
    }

    void syntaxError() {
        diag(kNetSyntax);
        result_.errorLevel = 1;
    }

    void netFailure(std::string_view system, std::string_view detail) {
        diag(system);
        diag(detail);
        result_.errorLevel = kNetFailure;
    }

    void authenticate(const Share& share, const std::string& user, const std::string& password,
                      const std::string& domain) {
        std::string client = options_.smbclient;
        // A name without "/" is searched on PATH; an empty result means smbclient was not found.
        if (client.find('/') == std::string::npos) client = findOnPath(client);
        if (client.empty())
            return netFailure("Erro de sistema 53.",
                              "smbclient não encontrado: instale o pacote smbclient (scripts/setup.sh)");
        // Values in this file lose surrounding blanks and end at a line break:
        // neither can be part of what the batch line gave us.
        auto cred = CredentialsFile::create(options_.credentialsDir.empty() ? batchDir_ : options_.credentialsDir,
                                            "username=" + user + "\npassword=" + password + "\ndomain=" +
                                                (domain.empty() ? std::string("WORKGROUP") : domain) + "\n");
        if (!cred) return netFailure("Erro de sistema 5.", cred.error().message);
        // The password travels only in the file given by -A. The command "exit" makes smbclient
        // log in and leave at once.
        std::vector<std::string> argv{client, "//" + share.host + "/" + share.share, "-A", cred->path(), "-c", "exit"};
        if (!share.port.empty()) {
            argv.push_back("-p");
            argv.push_back(share.port);
        }
        const auto run = runCaptured(argv, options_.netUseTimeout);
        if (!run) return netFailure("Erro de sistema 53.", run.error().message);
        if (run->timedOut)
            return netFailure("Erro de sistema 53.", "o servidor \"" + share.host + "\" não respondeu a tempo");
        if (run->exitCode == 0) {
            out(kNetSuccess);
            result_.errorLevel = 0;
            return;
        }
        // smbclient says why in one line (NT_STATUS_...), on either stream.
        std::string why;
        // The last line containing NT_STATUS_ wins; otherwise the first non-blank line from either
        // stream is used.
        for (const auto& l : splitLines(run->out + "\n" + run->err))
            if (l.find("NT_STATUS_") != std::string::npos || (why.empty() && !trim(l).empty())) why = trim(l);
        netFailure("Erro de sistema 1326.", "smbclient: " + why);
    }

    // A reference: the options given to runBatchFile must outlive the Runner, which they do there.
    const BatchRunnerOptions& options_;
    std::string batchDir_;
    BatchResult result_;
    // Set by EXIT, "GOTO :EOF" and errors that end the batch; run checks it after each line.
    bool stopped_ = false;
};

}  // namespace

Expected<BatchResult> runBatchFile(const std::string& path, const BatchRunnerOptions& options) {
    auto bytes = readFile(path);
    // Any read failure is reported as a file that was not found.
    if (!bytes) return unexpected("O arquivo \"" + path + "\" não foi encontrado!");
    // cmd.exe reads a batch file in the system's code page; "%%" is one "%".
    std::vector<std::string> lines = splitLines(replaceAll(cp1252ToUtf8(*bytes), "%%", "%"));
    // Also the default folder for the credentials file.
    std::string dir = extractFilePath(path);
    Runner runner(options, dir);
    return runner.run(lines);
}

}  // namespace tavo
