#pragma once
// UTF-8 is the program's inside encoding. Files shared with the suite's Windows
// programs ("ANSI" files) are Windows-1252; text files are read as UTF-8 when
// they are valid UTF-8 and as Windows-1252 otherwise.
#include <string>
#include <string_view>

namespace tavo {

bool isValidUtf8(std::string_view bytes);

// Every byte maps to one character (the five bytes Windows-1252 leaves undefined
// map to the C1 control of the same code, as Windows does), so this never fails.
std::string cp1252ToUtf8(std::string_view bytes);

// Characters Windows-1252 cannot hold become '?'; invalid UTF-8 input bytes are
// passed through unchanged (they are most likely Windows-1252 already).
std::string utf8ToCp1252(std::string_view text);

// UTF-8 when valid, else Windows-1252; a UTF-8 byte-order mark is dropped.
std::string decodeText(std::string_view bytes);

// UTF-16 code units, for algorithms defined on 16-bit characters.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view units);

}  // namespace tavo
