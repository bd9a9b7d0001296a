# Every outside dependency is found here, with its minimum version.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# SimpleIni is header-only (Debian: libsimpleini-dev).
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
add_library(tavo_simpleini INTERFACE)
target_include_directories(tavo_simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})
# We hand it text that is already UTF-8: no conversion library is wanted.
target_compile_definitions(tavo_simpleini INTERFACE SI_NO_CONVERSION)

find_package(pugixml 1.13 QUIET)
find_package(CURL 7.88 QUIET)
# libcrypto for SHA-256 (Debian: libssl-dev; libcurl already links it).
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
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
