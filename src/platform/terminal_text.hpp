#pragma once
// Text for a person's terminal: the program works in UTF-8, a terminal shows
// the character set of its locale (LANG, LC_ALL, LC_CTYPE).
#include <string>
#include <string_view>

namespace tavo {

// `utf8` in the character set of the environment's locale: unchanged under a
// UTF-8 (or unknown) locale, converted otherwise, characters the set lacks
// written as their nearest form or "?".
std::string textoParaTerminal(std::string_view utf8);

}  // namespace tavo
