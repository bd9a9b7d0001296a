#pragma once
// Text at the Win32 boundary: the project keeps every string in UTF-8 and the
// system's wide ("W") functions take UTF-16, so each call converts on the way
// in and out. Windows only.
#include <string>
#include <string_view>

namespace tavo::win {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring wide(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8(std::wstring_view wide);

// The system's own wording of a Win32 error code (GetLastError), without the
// trailing line break; "erro <code>" when the system has no text for it.
std::string windowsErrorText(unsigned long code);

}  // namespace tavo::win
