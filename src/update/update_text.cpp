/*
 * Turns the texts the update engine reads or shows into the values it works with, and back. It
 * covers the digits of a text, a date-time difference written as four run-together counts, and
 * catalogue names checked before they are joined to a folder. It also finds a file name in any
 * letter case, reads numbers and version texts with the machine's separators, reads a date-time
 * into a day fraction and formats a size in KB. The functions keep no state. strToFloat and
 * numeroDaVersao report bad text by throwing ConversionError; lerDataHora returns nothing instead.
 */
#include "update/update_text.hpp"

#include <cmath>
#include <filesystem>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tavo {

std::string somenteDigitos(std::string_view texto) {
    std::string out;
    for (char c : texto)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Worked case: the web time is 2 h 5 min after the local one. The difference is 0.0868055… days,
// which gives 7,500,000 ms and 7500 s, so the parts are 0 days, 2 h, 5 min and 0 s, written
// "0250". Parts are not padded, so 2 h 10 min gives "02100".
std::string diferencaDataHora(double dataHoraLocal, double dataHoraWeb) {
    // Only a strictly later local time gives "0"; equal times fall through and give "0000".
    if (dataHoraLocal > dataHoraWeb) return "0";
    // Day fractions carry binary rounding: a difference of exactly one minute
    // must not read as 59.99999 seconds. Work in whole milliseconds.
    const long long ms = std::llround((dataHoraWeb - dataHoraLocal) * 86400000.0);
    const long long totalSeconds = ms / 1000;
    const long long dias = totalSeconds / 86400;
    const long long horas = (totalSeconds % 86400) / 3600;
    // Minutes come from the remainder within the hour, not within the day, so hours are never
    // counted twice.
    const long long minutos = (totalSeconds % 3600) / 60;
    const long long segundos = totalSeconds % 60;
    return std::to_string(dias) + std::to_string(horas) + std::to_string(minutos) + std::to_string(segundos);
}

bool ehNomeDeArquivoSimples(std::string_view nome) {
    // Bytes are compared as unsigned, so bytes of UTF-8 letters (0x80 and above) pass; only ASCII
    // control, DEL and the three separators are refused.
    if (nome.empty() || nome == "." || nome == "..") return false;
    for (unsigned char c : nome)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::string fileInFolderAnyCase(const std::string& folderWithSeparator, std::string_view name) {
    const std::string exact = folderWithSeparator + std::string(name);
    // The exact spelling is tried first, so the folder is scanned only when it is missing.
    if (fileExists(exact)) return exact;
    std::error_code ec;
    // An error opening or reading the folder ends the scan quietly and the exact path is returned.
    // When several entries differ only by case, the first in directory order wins.
    for (std::filesystem::directory_iterator it(pathOf(folderWithSeparator), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string onDisk = textOf(it->path().filename());
        if (equalsIgnoreCaseAscii(onDisk, name) && fileExists(textOf(it->path()))) return textOf(it->path());
    }
    return exact;
}

}  // namespace tavo

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"

namespace tavo {

// Each character is rewritten into the form strtod reads, then the whole text must be consumed.
// Example with ',' as the separator: "-1,5e3" becomes "-1.5e3", which gives -1500. "1,2,3" becomes
// "1.2.3"; strtod stops at the second '.', so the end check throws.
double strToFloat(std::string_view texto, const FormatSettings& fs) {
    const std::string t = trim(texto);
    auto fail = [&] { return ConversionError("'" + std::string(texto) + "' is not a valid floating point value"); };
    if (t.empty()) throw fail();
    std::string c;
    c.reserve(t.size());
    bool seenDigit = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char ch = t[i];
        if (ch >= '0' && ch <= '9') {
            seenDigit = true;
            c += ch;
        } else if (ch == fs.decimalSeparator) {
            c += '.';
        } else if ((ch == '+' || ch == '-') && (i == 0 || t[i - 1] == 'e' || t[i - 1] == 'E')) {
            c += ch;
        } else if ((ch == 'e' || ch == 'E') && seenDigit) {
            c += 'e';
        } else {
            throw fail();
        }
    }
    // A text of signs, separators or exponent letters alone, such as "+" or ",", has no digit and
    // throws.
    if (!seenDigit) throw fail();
    char* end = nullptr;
    const double v = std::strtod(c.c_str(), &end);
    if (end != c.c_str() + c.size()) throw fail();
    return v;
}

// The dots are removed before the text reaches strToFloat, so they are never read as a decimal
// point even where '.' is the separator.
double numeroDaVersao(std::string_view versao, const FormatSettings& fs) {
    return strToFloat(replaceAll(versao, ".", ""), fs);
}

// Day and month take one or two digits and the year up to four, so "5/1/2025" is read. The time
// may follow one or more blanks, and its seconds are optional. A date alone gives midnight.
std::optional<double> lerDataHora(std::string_view texto, const FormatSettings& fs) {
    const std::string t = trim(texto);
    int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
    std::size_t i = 0;
    auto number = [&](int& out, std::size_t maxDigits) {
        std::size_t n = 0;
        out = 0;
        while (i < t.size() && n < maxDigits && t[i] >= '0' && t[i] <= '9') {
            out = out * 10 + (t[i] - '0');
            ++i;
            ++n;
        }
        return n > 0;
    };
    auto sep = [&](char s) {
        if (i < t.size() && t[i] == s) {
            ++i;
            return true;
        }
        return false;
    };
    if (!number(d, 2) || !sep(fs.dateSeparator) || !number(m, 2) || !sep(fs.dateSeparator) || !number(y, 4))
        return std::nullopt;
    if (i < t.size()) {
        if (t[i] != ' ') return std::nullopt;
        while (i < t.size() && t[i] == ' ') ++i;
        if (!number(hh, 2) || !sep(fs.timeSeparator) || !number(mm, 2)) return std::nullopt;
        // A separator after the minutes commits to seconds: "08:00:" gives nothing.
        if (sep(fs.timeSeparator) && !number(ss, 2)) return std::nullopt;
        if (i != t.size()) return std::nullopt;
    }
    // isValidDate refuses dates such as 30/02; hours, minutes and seconds are range-checked here.
    if (!isValidDate(y, m, d) || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    return toDayFraction({y, m, d, hh, mm, ss, 0});
}

// Worked case: 12345.678 is printed "12345.68" and its whole part "12345" is grouped into
// "12.345". With ',' as the decimal separator the result is "12.345,68 Kb".
std::string formataTamanhoKb(double kb, const FormatSettings& fs) {
    char buf[64];
    // The absolute value is formatted so the grouping never counts the minus sign; the sign is put
    // back in front at the end.
    std::snprintf(buf, sizeof buf, "%.2f", kb < 0 ? -kb : kb);
    const std::string s = buf;
    const std::size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A separator goes before a digit whenever the number of digits left, that digit included,
        // is a multiple of three.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += fs.thousandSeparator;
        grouped += whole[i];
    }
    return (kb < 0 ? "-" : "") + grouped + fs.decimalSeparator + s.substr(dot + 1) + " Kb";
}

}  // namespace tavo
