#pragma once
// The Firebird client library's names on this system and the folder where the
// system keeps shared libraries (empty where the loader's own search applies).
#include <array>

namespace tavo {

#ifdef _WIN32
inline constexpr const char* kClientLibraryFile = "fbclient.dll";
inline constexpr std::array<const char*, 1> kClientLibraryCandidates = {"fbclient.dll"};
inline constexpr const char* kSharedLibraryFolder = "";
#else
inline constexpr const char* kClientLibraryFile = "libfbclient.so";
inline constexpr std::array<const char*, 2> kClientLibraryCandidates = {"libfbclient.so", "libfbclient.so.2"};
inline constexpr const char* kSharedLibraryFolder = "/usr/lib/x86_64-linux-gnu/";
#endif

}  // namespace tavo
