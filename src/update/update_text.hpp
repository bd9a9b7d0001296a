#pragma once
// Small rules of the update engine that several of its parts share: digits of
// a text, the difference of two date-times as the check writes it, and the
// local time of a file as the module list shows it.
#include <string>
#include <string_view>

namespace tavo {

// The characters "0" to "9" of `texto`, in order; everything else dropped.
std::string somenteDigitos(std::string_view texto);

// "0" when `dataHoraLocal` is later than `dataHoraWeb`; otherwise the
// difference split into whole days, hours, minutes and seconds (each the
// fraction of the one before times 24, 60, 60, fractions dropped), the four
// numbers written one after the other ("0250" for 2 h 5 min).
std::string diferencaDataHora(double dataHoraLocal, double dataHoraWeb);

// A catalogue name that may be joined to a folder: not empty, no "/" or "\",
// not "." or "..", no drive letter (":"), no control character. Anything else
// could name a file outside the program folder and is never used as a path.
bool ehNomeDeArquivoSimples(std::string_view nome);

}  // namespace tavo
