#pragma once
// Authentication to the program folder's network share with the account kept,
// enciphered, in TAVO.INI (section COFIG, keys UsrRede and UsrSenhaRede). A
// small batch file runs NET USE for the folder (through our cmd.exe stand-in,
// platform/batch_runner.hpp) and the outcome goes to the run log. The password
// never reaches the run log, a command line or an environment, and the batch
// file, the only file that holds it, is readable by the service's account only
// and deleted on every path.
#include <string>
#include <string_view>

#include "base/run_log.hpp"
#include "host/paths.hpp"
#include "platform/batch_runner.hpp"

namespace tavo {

inline constexpr std::string_view kBatAutenticaUsuarioRede = "DOW_AUTENTICA_USR_REDE.bat";

struct ShareAuthContext {
    HostEnvironment host;      // the program's folder (batch file) and where TAVO.INI is
    std::string cipherKey;     // [CRIPTOGRAFIA] CHAVE of DOWNLOAD_TAVO8_SV.ini
    BatchRunnerOptions runner;
};

// Authenticates to `camAutentica` when an account is configured and appends the
// outcome to `memoMsg`; `memoAutentica` collects the outcome of this call and is
// left empty. Always returns true. A batch file that cannot be written or run
// raises std::runtime_error after the run-log lines (the batch file is gone by
// then). A user name or password holding a double quote or a line break cannot
// be written on the NET USE line: nothing is run and the outcome is "Falhou!".
bool autenticaUsuarioWindows(const std::string& camAutentica, const ShareAuthContext& ctx, RunLog& memoMsg,
                             RunLog& memoAutentica);

// The NET USE line of the batch file (the password and user name trimmed of
// blanks, "%" doubled).
std::string linhaNetUse(const std::string& camAutentica, std::string_view usrSenhaRede, std::string_view usrRede);

// Writes the batch file (29 lines, Windows-1252, CR LF, mode 0600, replacing
// an older file). Throws std::runtime_error "Diretório "<folder>" não foi
// encontrado!" when its folder is missing, std::invalid_argument when the
// password or user name holds a double quote or a line break, and
// std::runtime_error when it cannot be written (no partial file remains).
void GERA_BAT_AUTENTICA_USUARIO_REDE(const std::string& caminhoArqBat, const std::string& camAutentica,
                                     std::string_view usrSenhaRede, std::string_view usrRede);

// Runs the batch file and adds "Realizada com sucesso!" or "Falhou!" (with
// NET USE's reason on the lines after it) to `memoAutentica`; true on success.
// Deletes the batch file on every path. Throws std::runtime_error "O arquivo
// "<path>" não foi encontrado!" when it does not exist.
bool EXECUTA_BAT_AUTENTICA_USUARIO_REDE(const std::string& caminhoArqBat, RunLog& memoAutentica,
                                        const BatchRunnerOptions& runner);

// Runs the command line `DosApp` hidden and puts its standard output into
// `AMemo` (cleared first). Only "cmd.exe /c <batch file>" exists on this host;
// anything else starts nothing. What the command wrote to standard error goes
// to `diagnostics` when given.
void RunDosInMemoNew(const std::string& DosApp, RunLog& AMemo, const BatchRunnerOptions& runner,
                     std::string* diagnostics = nullptr);

}  // namespace tavo
