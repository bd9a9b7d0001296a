#include "platform/batch_runner.hpp"

#include <windows.h>

#include "base/encoding.hpp"
#include "platform/win_process.hpp"
#include "platform/win_text.hpp"

namespace tavo {
namespace {

// NET USE's own errorlevel for a failed connection, kept for a run that had
// to be stopped, so the batch's "if errorlevel 1" reading stays true.
constexpr int kNetFailure = 2;

bool readable(const std::string& path) {
    const HANDLE f = ::CreateFileW(win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(f);
    return true;
}

}  // namespace

// The system's own cmd.exe runs the file, so NET USE is the real one; the
// smbclient and credentials options have no use here. cmd.exe reads a batch
// file and writes its output in the console's code page: setting that to
// Windows-1252 first makes the file read as it was written, and the output
// come back in that same code page. The NET USE time limit bounds the whole
// run, since only a server that never answers can hold it.
Expected<BatchResult> runBatchFile(const std::string& path, const BatchRunnerOptions& options) {
    if (!readable(path)) return unexpected("O arquivo \"" + path + "\" não foi encontrado!");
    const std::string cmd = win::systemProgram("cmd.exe");
    // /s: the outer quotes go and what is inside stays as written.
    const std::string line = "\"" + cmd + "\" /d /s /c \"chcp 1252 >nul 2>&1 & \"" + path + "\"\"";
    auto run = win::runCapturedLine(cmd, line, options.netUseTimeout);
    if (!run) return unexpected(run.error());
    BatchResult result;
    result.output = cp1252ToUtf8(run->out);
    result.diagnostics = cp1252ToUtf8(run->err);
    result.errorLevel = run->exitCode;
    if (run->timedOut) {
        result.diagnostics += "o arquivo de lotes não terminou a tempo e foi interrompido\r\n";
        result.errorLevel = kNetFailure;
    }
    return result;
}

}  // namespace tavo
