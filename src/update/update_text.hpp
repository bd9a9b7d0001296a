#pragma once
// Small rules of the update engine that several of its parts share: digits of
// a text, the difference of two date-times as the check writes it, and the
// local time of a file as the module list shows it.
#include <string>
#include <optional>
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

// `name` in the folder in whatever letter case it is on disk (files of the
// suite come from Windows, where case does not matter); the path as given
// when no such file exists.
std::string fileInFolderAnyCase(const std::string& folderWithSeparator, std::string_view name);

}  // namespace tavo

#include "base/datetime.hpp"

namespace tavo {

// A number as the suite's tools read one: blanks around it allowed, an
// optional sign, digits with the settings' decimal separator, an optional
// exponent. Throws ConversionError("'x' is not a valid floating point value").
double strToFloat(std::string_view texto, const FormatSettings& fs);

// A version text with its dots removed, read as a number ("9.20.0.0" gives
// 92000); throws ConversionError as strToFloat does.
double numeroDaVersao(std::string_view versao, const FormatSettings& fs);

// "DD/MM/YYYY HH:MM" (or a date alone) written with the settings' separators,
// read back as a day fraction; nothing when the text is not such a date.
std::optional<double> lerDataHora(std::string_view texto, const FormatSettings& fs);

// A size in KB as the module list shows it: "#,0.00" followed by " Kb"
// ("12.345,67 Kb" with Brazilian separators).
std::string formataTamanhoKb(double kb, const FormatSettings& fs);

}  // namespace tavo
