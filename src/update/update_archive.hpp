#pragma once
// The update archive: after a download run every catalogue file is stored, with
// its version facts, in table ATUALIZACAO of the update database.
#include <string>

#include "base/datetime.hpp"
#include "base/run_log.hpp"
#include "tabexe/tabexe.hpp"

namespace tavo {

// What the archive writer uses of the run: the open update database, the run
// log, the service's flags and the format the catalogue's texts were written in.
struct UpdateArchiveContext {
    TConTabEXE& conTabEXE;
    RunLog& runLog;
    const bool& conexaoOK;  // false: nothing is archived
    int& Erros;             // rows that failed to be written by the last apply
    FormatSettings format;  // decimal separator of the catalogue's version number
};

// Stores one catalogue file. Arguments as the download loop passes them: the
// local path (program folder + name), then the catalogue row's texts, then the
// upload date-time. True once the file was found and is not archived already in
// the catalogue's version, whether or not a row was then written. Write
// failures end in the run log; failed look-ups and an unreadable stored file
// throw to the caller.
bool gravaArquivosTabEXE(UpdateArchiveContext& ctx, const std::string& caminhoLocal, const std::string& arquivo,
                         const std::string& descricao, const std::string& versao, const std::string& versaoStr,
                         const std::string& data, const std::string& hora, const std::string& tamanho,
                         const std::string& estado, const std::string& usuario, double dataHoraUpload);

}  // namespace tavo
