/*
 * Writes, runs and removes a one-off batch file that authenticates to a network folder with NET
 * USE, and copies the outcome into the run log. autenticaUsuarioWindows reads the enciphered
 * account from the INI file, deciphers it with TEvCriptografa and checks that it can be written on
 * the NET USE line. It then has GERA_BAT_AUTENTICA_USUARIO_REDE write the file and
 * EXECUTA_BAT_AUTENTICA_USUARIO_REDE run it through RunDosInMemoNew. The outcome gathers in
 * memoAutentica, and appendOutcome moves it into memoMsg and clears it. DeleteOnExit guards the
 * file both in the caller and in the runner.
 */
#include "host/share_auth.hpp"

#include <filesystem>
#include <stdexcept>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/text.hpp"
#include "host/cipher.hpp"
#include "platform/file_paths.hpp"
#include "platform/os_basics.hpp"
#include "platform/process.hpp"

namespace tavo {
namespace {

constexpr std::string_view kNotice =
    "Atenção, a opção abaixo só é valida para diretório na rede, caso contrário ignorá-la.";
constexpr std::string_view kOutcomePrefix = "Autenticação do usuário na rede: ";
constexpr std::string_view kSuccess = "Realizada com sucesso!";
constexpr std::string_view kFailure = "Falhou!";
constexpr std::string_view kProblemsMark = "OCORRERAM PROBLEMAS";

// Removes the file when the object goes away, whatever happened before.
class DeleteOnExit {
public:
    explicit DeleteOnExit(std::string path) : path_(std::move(path)) {}
    // Errors are ignored. A missing file, or one already removed by an outer guard, is not a
    // problem.
    ~DeleteOnExit() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove(pathOf(path_), ignored);
    }
    DeleteOnExit(const DeleteOnExit&) = delete;
    DeleteOnExit& operator=(const DeleteOnExit&) = delete;

private:
    std::string path_;
};

// These characters would end or break a quoted NET USE argument. Callers pass the trimmed value,
// the same one that linhaNetUse writes.
bool unwritableOnNetUseLine(std::string_view value) {
    for (unsigned char c : value)
        if (c == '"' || c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

std::string banner(const char* utf8Char) {
    std::string line = "echo ";
    // "echo " followed by 59 copies of the given UTF-8 character.
    for (int i = 0; i < 59; ++i) line += utf8Char;
    return line;
}

std::string batchText(const std::string& netUse) {
    const std::string upper = banner("\u00DC");
    const std::string lower = banner("\u00DF");
    // The error branch echoes "Ocorreram problemas". Once upper-cased, that is the marker
    // EXECUTA_BAT_AUTENTICA_USUARIO_REDE searches for to detect failure.
    const std::string lines[] = {
        "@echo off",
        "",
        "echo Aguarde... Autenticando usuario na rede !",
        "echo.",
        "",
        netUse,
        "",
        "if errorlevel 1 echo Erro ao autenticar usuario na rede...",
        "if errorlevel 1 goto :ERRO",
        "",
        "if errorlevel 1 goto :ERRO",
        "echo.",
        upper,
        "echo          !!!  Operacao concluida com exito  !!!            ",
        lower,
        "goto :FIM",
        "",
        ":ERRO",
        "",
        "echo.",
        upper,
        "echo               !!!  Ocorreram problemas  !!!                ",
        lower,
        "goto :FIM",
        "",
        ":FIM",
        "",
        "",
        "exit",
    };
    std::string text;
    // Every line ends in CR LF, including the last.
    for (const auto& l : lines) text.append(l).append("\r\n");
    return text;
}

void writePrivateFile(const std::string& path, std::string_view bytes) {
    // Replace an older file by a new one that only the service's account can
    // read; never write through a link someone left in its place.
    std::error_code ec;
    // Removing first and then creating exclusively means a file or link left at the path is
    // replaced, never written through. A missing file is not an error.
    std::filesystem::remove(pathOf(path), ec);
    if (ec) throw std::runtime_error("Não foi possível substituir o arquivo \"" + path + "\": " + ec.message());
    if (auto why = os::writeNewFile(path, bytes, 0600, /*exclusive=*/true); !why.empty())
        throw std::runtime_error("Não foi possível gravar o arquivo \"" + path + "\": " + why);
}

void appendOutcome(const std::string& camAutentica, RunLog& memoMsg, RunLog& memoAutentica) {
    // A blank memo adds nothing, but it is still cleared below.
    if (!memoAutentica.isBlank()) {
        const auto& lines = memoAutentica.lines();
        memoMsg.add(kSeparatorLine);
        memoMsg.add(kNotice);
        memoMsg.add(trim(camAutentica));
        // Example: "Autenticação do usuário na rede: Falhou!", followed by the non-blank reason
        // lines.
        memoMsg.add(std::string(kOutcomePrefix) + (lines.empty() ? std::string() : lines.front()));
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (!trim(lines[i]).empty()) memoMsg.add(lines[i]);
        memoMsg.add(kSeparatorLine);
    }
    memoAutentica.clear();
}

}  // namespace

std::string linhaNetUse(const std::string& camAutentica, std::string_view usrSenhaRede, std::string_view usrRede) {
    // "%" is doubled because cmd expands %…% inside batch files. The values sit in double quotes,
    // which is why quotes are refused.
    return "NET USE " + caminhoCurto(camAutentica) + " \"" + replaceAll(trim(usrSenhaRede), "%", "%%") + "\" /USER:\"" +
           replaceAll(trim(usrRede), "%", "%%") + "\" /PERSISTENT:YES";
}

void GERA_BAT_AUTENTICA_USUARIO_REDE(const std::string& caminhoArqBat, const std::string& camAutentica,
                                     std::string_view usrSenhaRede, std::string_view usrRede) {
    const std::string folder = extractFilePath(caminhoArqBat);
    // A name without a folder part is checked against the current directory.
    if (!directoryExists(folder.empty() ? "." : folder))
        throw std::runtime_error("Diretório \"" + folder + "\" não foi encontrado!");
    if (unwritableOnNetUseLine(trim(usrSenhaRede)) || unwritableOnNetUseLine(trim(usrRede)))
        throw std::invalid_argument("O usuário ou a senha da rede contém aspas duplas ou quebra de linha");
    const std::string shortFolder = caminhoCurto(folder);
    // The short form of the folder is used when one is returned, otherwise the folder as given.
    const std::string path = (shortFolder.empty() ? folder : shortFolder) + extractFileName(caminhoArqBat);
    // The text is converted to Windows-1252 before it is written, so accented characters are
    // stored in that encoding.
    writePrivateFile(path, utf8ToCp1252(batchText(linhaNetUse(camAutentica, usrSenhaRede, usrRede))));
}

void RunDosInMemoNew(const std::string& DosApp, RunLog& AMemo, const BatchRunnerOptions& runner,
                     std::string* diagnostics) {
    AMemo.clear();
    const auto words = splitWindowsCommandLine(DosApp);
    // A program, "/c" and a batch file are the least the command line must hold.
    if (words.size() < 3) return;
    const std::string program = lowerAscii(extractFileName(words[0]));
    if ((program != "cmd.exe" && program != "cmd") || !equalsIgnoreCaseAscii(words[1], "/c")) return;
    // The batch file is the rest of the command line, as cmd.exe /c takes it.
    const auto at = findIgnoreCaseAscii(DosApp, "/c");
    // Taking the raw text after "/c" keeps a batch path with spaces whole, where the split words
    // would break it.
    const std::string batch = trim(std::string_view(DosApp).substr(at + 2));
    const auto result = runBatchFile(batch, runner);
    // With no result nothing is added and the memo stays empty.
    if (!result) return;
    if (!result->output.empty()) AMemo.add(trimRight(result->output));
    if (diagnostics) *diagnostics = result->diagnostics;
}

bool EXECUTA_BAT_AUTENTICA_USUARIO_REDE(const std::string& caminhoArqBat, RunLog& memoAutentica,
                                        const BatchRunnerOptions& runner) {
    // The guard is built before the existence check, so the file is removed even when that check
    // throws.
    const DeleteOnExit cleanup(caminhoArqBat);
    if (!fileExists(caminhoArqBat)) throw std::runtime_error("O arquivo \"" + caminhoArqBat + "\" não foi encontrado!");
    RunLog memo3;  // the message window's memo
    std::string diagnostics;
    const std::string folder = extractFilePath(caminhoArqBat);
    const std::string shortFolder = caminhoCurto(folder);
    RunDosInMemoNew("cmd.exe /c " + (shortFolder.empty() ? folder : shortFolder) + extractFileName(caminhoArqBat), memo3,
                    runner, &diagnostics);
    // Failure is recognised only by the marker text. Any other output, including none, counts as
    // success.
    if (upperAscii(memo3.text()).find(kProblemsMark) != std::string::npos) {
        memoAutentica.add(kFailure);
        // NET USE's reason (smbclient's status text; it never holds the password).
        for (const auto& line : splitLines(diagnostics))
            if (!trim(line).empty()) memoAutentica.add("NET USE: " + trim(line));
        return false;
    }
    memoAutentica.add(kSuccess);
    return true;
}

bool autenticaUsuarioWindows(const std::string& camAutentica, const ShareAuthContext& ctx, RunLog& memoMsg,
                             RunLog& memoAutentica) {
    // With no folder or no configured account nothing runs, and memoAutentica is left untouched.
    if (trim(camAutentica).empty()) return true;
    const IniFile tavoIni = IniFile::load(fileInFolder(caminhoINI(kTavoIni, ctx.host), kTavoIni));
    const std::string usrRedeCifrado = tavoIni.readString("COFIG", "UsrRede", "");
    const std::string senhaCifrada = tavoIni.readString("COFIG", "UsrSenhaRede", "");
    if (trim(usrRedeCifrado).empty()) return true;

    TEvCriptografa crip(ctx.cipherKey);
    crip.setCriptoHex(usrRedeCifrado);
    const std::string usuario = trim(crip.Text());
    crip.setCriptoHex(senhaCifrada);
    // The password is not trimmed here; linhaNetUse and the character check trim it.
    const std::string senha = crip.Text();

    std::string pasta = trim(camAutentica);
    // Only one trailing backslash is removed.
    if (!pasta.empty() && pasta.back() == '\\') pasta.pop_back();
    memoAutentica.clear();

    // Nothing is written or run; the reason goes to the run log under "Falhou!".
    auto refuse = [&](std::string_view reason) {
        memoAutentica.add(kFailure);
        memoAutentica.add(reason);
        appendOutcome(pasta, memoMsg, memoAutentica);
        return true;
    };
    // The key is checked after deciphering, because with an empty key Text() is empty and the
    // account check would otherwise test nothing useful.
    if (ctx.cipherKey.empty())
        return refuse(
            "A chave de criptografia não está definida: informe [CRIPTOGRAFIA] CHAVE em DOWNLOAD_TAVO8_SV.ini "
            "(ou TAVO_CRIPTOGRAFIA_CHAVE).");
    if (unwritableOnNetUseLine(trim(usuario)) || unwritableOnNetUseLine(trim(senha)))
        return refuse(
            "O usuário ou a senha da rede (UsrRede, UsrSenhaRede no TAVO.INI) contém aspas duplas (\") ou quebra de "
            "linha, que o comando NET USE não aceita: altere a conta ou a senha.");

    const std::string batch = withTrailingSeparator(ctx.host.exeDir) + std::string(kBatAutenticaUsuarioRede);
    try {
        // Locals of the try block are destroyed before the handler runs, so the batch file is gone
        // before the log lines and the rethrow.
        const DeleteOnExit cleanup(batch);
        GERA_BAT_AUTENTICA_USUARIO_REDE(batch, pasta, senha, usuario);
        EXECUTA_BAT_AUTENTICA_USUARIO_REDE(batch, memoAutentica, ctx.runner);
    } catch (...) {
        // The outcome is logged, and memoAutentica cleared, before the exception goes on to the
        // caller.
        appendOutcome(pasta, memoMsg, memoAutentica);
        throw;
    }
    appendOutcome(pasta, memoMsg, memoAutentica);
    return true;
}

}  // namespace tavo
