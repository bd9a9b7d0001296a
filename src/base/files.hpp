#pragma once
// Small file-system helpers. None of them throws; failures are reported by value.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace tavo {

// A path from the program's UTF-8 text, and back. Linux takes the bytes as
// they are; on Windows the standard library would widen a narrow string byte
// by byte (mangling every accented name), so the text is decoded as UTF-8.
std::filesystem::path pathOf(std::string_view utf8);
std::string textOf(const std::filesystem::path& path);

bool fileExists(const std::string& path);       // a regular file (or a link to one)
bool directoryExists(const std::string& path);  // a folder (or a link to one)

// Creates the folder with all missing levels; true when it exists afterwards.
bool forceDirectories(const std::string& path);
// Creates only the last level; true when it exists afterwards.
bool createDirectory(const std::string& path);

Expected<std::string> readFile(const std::string& path);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it
// over `path`, so readers see the old or the new content, never a partial one.
Expected<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Text read as UTF-8 when valid, else as Windows-1252 (see decodeText).
Expected<std::string> readTextFile(const std::string& path);

// The folder part of a path including its final separator ("/" or "\"), or "".
std::string extractFilePath(std::string_view path);
std::string extractFileName(std::string_view path);
// Adds the separator ("/" when the path holds one, else "\") unless already there.
std::string withTrailingSeparator(std::string_view path, char preferred = '/');

}  // namespace tavo
