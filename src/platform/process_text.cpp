// The command-line text rules shared by every host: the suite's command lines
// are written for Windows, and both the POSIX and the Windows start of a
// program read and write them the same way.
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "platform/process.hpp"

namespace tavo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) return args;

    // The program name: up to the closing quote, or up to a blank.
    std::string first;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') first += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !isBlank(line[i])) first += line[i++];
    }
    args.push_back(std::move(first));

    while (true) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // an even count leaves the quote to the code below
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string linhaDeComando(std::string_view programa, std::string_view parametros) {
    std::string line = "\"" + std::string(programa) + "\"";
    if (!trim(parametros).empty()) {
        line += ' ';
        line += parametros;
    }
    return line;
}

std::string joinWindowsCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t k = 0; k < argv.size(); ++k) {
        const std::string& a = argv[k];
        if (k == 0) {
            // Windows reads the program up to the closing quote, with no
            // backslash rules; a program name cannot hold a quote anyway.
            line += '"';
            line += a;
            line += '"';
            continue;
        }
        line += ' ';
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            line += a;
            continue;
        }
        line += '"';
        std::size_t slashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++slashes;
                continue;
            }
            // Backslashes are literal unless a quote follows them: then each
            // must be doubled, and the quote itself escaped.
            if (c == '"') {
                line.append(slashes * 2 + 1, '\\');
            } else {
                line.append(slashes, '\\');
            }
            slashes = 0;
            line += c;
        }
        // the closing quote follows: double the backslashes before it
        line.append(slashes * 2, '\\');
        line += '"';
    }
    return line;
}

}  // namespace tavo
