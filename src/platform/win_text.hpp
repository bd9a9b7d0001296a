#pragma once
// Text at the Win32 boundary: the program's strings are UTF-8, every Win32
// call takes UTF-16.
#include <string>
#include <string_view>

namespace tavo::win {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);
// The system's own wording for an error code (GetLastError()), without the
// trailing line break, followed by the code.
std::string windowsErrorText(unsigned long code);

}  // namespace tavo::win
