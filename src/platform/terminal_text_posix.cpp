#include "platform/terminal_text.hpp"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

namespace tavo {

namespace {

// The locale's character set, read once; empty when it cannot be told.
const std::string& codesetDoAmbiente() {
    static const std::string codeset = [] {
        std::string name;
        if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
            if (const char* c = nl_langinfo_l(CODESET, loc)) name = c;
            freelocale(loc);
        }
        return name;
    }();
    return codeset;
}

bool ehUtf8(const std::string& codeset) {
    return codeset.empty() || strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

}  // namespace

std::string textoParaTerminal(std::string_view utf8) {
    const std::string& codeset = codesetDoAmbiente();
    // ANSI_X3.4-1968 is the "C" locale: a terminal without a locale set almost
    // always shows UTF-8, and converting would only lose the accents.
    if (ehUtf8(codeset) || codeset == "ANSI_X3.4-1968") return std::string(utf8);
    iconv_t cd = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string out;
    std::string in(utf8);
    char* src = in.data();
    std::size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte that is not UTF-8, or a character with no form at all.
            out += '?';
            ++src;
            --left;
            while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                ++src;
                --left;
            }
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace tavo
