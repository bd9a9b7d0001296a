// Arbitrary text as TAVO.INI's schedule: the tables keep their 7 and 48 rows
// with their labels, and a flag is only ever "S" or "N".
#include "fuzz_support.hpp"
#include "service/schedule.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value = fuzz::asText(data, size);
    TAgenda agenda;
    // As the values of both keys, and as a whole TAVO.INI.
    carregaAgenda(IniFile::fromText("[COFIG]\nDownload_Semana=" + std::string(value) + "\nDownload_Hora=" + std::string(value) + "\n"), agenda);
    const TAgenda fresh;
    auto check = [&] {
        for (std::size_t i = 0; i < agenda.Semana.size(); ++i)
            if (agenda.Semana[i].label != fresh.Semana[i].label || (agenda.Semana[i].flag != "S" && agenda.Semana[i].flag != "N")) std::abort();
        for (std::size_t i = 0; i < agenda.Hora.size(); ++i)
            if (agenda.Hora[i].label != fresh.Hora[i].label || (agenda.Hora[i].flag != "S" && agenda.Hora[i].flag != "N")) std::abort();
    };
    check();
    carregaAgenda(IniFile::fromText(value), agenda);
    check();
    return 0;
}
