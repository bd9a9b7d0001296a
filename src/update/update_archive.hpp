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
    FormatSettings format;  // separators and date format the catalogue's texts were written with
};

// Stores one catalogue file. Arguments as the download loop passes them: the
// local path (program folder + name), then the catalogue row's texts, then the
// upload date-time. True once the file was found and is not archived already in
// the catalogue's version, whether or not a row was then written. Write
// failures end in the run log ("Erro:" and the database's message, or
// "Operação Cancelada!", then the separator line) and the call returns true.
// A failed look-up, an unreadable stored file or a catalogue text that is not
// a number, date or time throws std::runtime_error with that message. The
// stored file (the ".zip" package beside the file, else the file) is copied
// from disk while the row is written, never held whole in memory.
bool gravaArquivosTabEXE(UpdateArchiveContext& ctx, const std::string& caminhoLocal, const std::string& arquivo,
                         const std::string& descricao, const std::string& versao, const std::string& versaoStr,
                         const std::string& data, const std::string& hora, const std::string& tamanho,
                         const std::string& estado, const std::string& usuario, double dataHoraUpload);

// The update-record handler of the archive's row, run for each change as it
// is written: a row without a code (CODIGO <= 0 or NULL) gets the highest
// code in the table + 1 (1 in an empty table), read in the writing
// transaction. Fails with the database's message.
Expected<void> cdsAtualizacaoUpdateRecord(TConTabEXE& conTabEXE, AtualizacaoRow& row);

}  // namespace tavo
