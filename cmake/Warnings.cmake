# Warnings live on an INTERFACE target that every project target links.
add_library(tavo_warnings INTERFACE)
target_compile_options(tavo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough
  # Table-driven tests name only the fields a case sets (designated initialisers).
  -Wno-missing-field-initializers)
if(TAVO_WARNINGS_AS_ERRORS)
  target_compile_options(tavo_warnings INTERFACE -Werror)
endif()

add_library(tavo_sanitize INTERFACE)
if(TAVO_FUZZ)
  # Every library carries libFuzzer's coverage hooks and both sanitizers; only
  # the fuzz targets link libFuzzer's driver itself.
  target_compile_options(tavo_sanitize INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tavo_sanitize INTERFACE -fsanitize=address,undefined)
elseif(TAVO_SANITIZE)
  target_compile_options(tavo_sanitize INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tavo_sanitize INTERFACE -fsanitize=address,undefined)
endif()

# One static library per folder: tavo_add_library(NAME SOURCES... DEPS ...)
function(tavo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE tavo_warnings tavo_sanitize ${ARG_PRIVATE_DEPS})
  if(TAVO_SANITIZE OR TAVO_FUZZ)
    target_link_libraries(${name} PUBLIC tavo_sanitize)
  endif()
endfunction()
