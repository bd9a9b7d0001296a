# Every outside dependency is found here, with its minimum version.
find_package(Threads REQUIRED)
if(WIN32)
  # The Windows build takes its libraries from the prefix scripts/windows-deps.sh
  # builds from Debian's sources; the prefix's own file sets up the search and
  # what each static library needs at link time.
  set(TAVO_WIN_DEPS_PREFIX "" CACHE PATH "The prefix scripts/windows-deps.sh printed")
  if(NOT EXISTS "${TAVO_WIN_DEPS_PREFIX}/tavo-win-deps.cmake")
    message(FATAL_ERROR "The Windows build needs the libraries scripts/windows-deps.sh builds: configure with "
      "-DTAVO_WIN_DEPS_PREFIX=\"$(scripts/windows-deps.sh | tail -n 1)\" (scripts/windows-test.sh does it all)")
  endif()
  include(${TAVO_WIN_DEPS_PREFIX}/tavo-win-deps.cmake)
else()
  find_package(PkgConfig REQUIRED)
endif()

# SimpleIni is header-only (Debian: libsimpleini-dev).
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
add_library(tavo_simpleini INTERFACE)
target_include_directories(tavo_simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})
# We hand it text that is already UTF-8: no conversion library is wanted.
target_compile_definitions(tavo_simpleini INTERFACE SI_NO_CONVERSION)

find_package(pugixml 1.13 QUIET)
find_package(CURL 7.88 QUIET)
# libcrypto for SHA-256 (Debian: libssl-dev; libcurl already links it).
if(NOT WIN32)  # Windows hashes through CNG (bcrypt.dll)
  find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
endif()
find_package(LibArchive 3.6 QUIET)

if(TAVO_BUILD_TESTS)
  find_package(GTest 1.12 REQUIRED)
  include(GoogleTest)
endif()
if(TAVO_BUILD_BENCH)
  find_package(benchmark 1.7 REQUIRED)
endif()

# Firebird: only the object-oriented API headers (firebird-dev); the client
# library itself is loaded at run time from the configured path.
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
add_library(tavo_firebird_api INTERFACE)
target_include_directories(tavo_firebird_api SYSTEM INTERFACE ${FIREBIRD_INCLUDE_DIR})
