# The Windows artefacts: `cmake --build build-win --target windows-package`
# writes tavo-updater-VERSION-win64.zip (the program, the example settings,
# the install note) and tavo-updater-VERSION-setup.exe, an NSIS installer
# that registers the service.
set(TAVO_WIN_STAGE ${CMAKE_BINARY_DIR}/package/tavo-updater-${PROJECT_VERSION}-win64)
set(TAVO_WIN_ZIP ${CMAKE_BINARY_DIR}/package/tavo-updater-${PROJECT_VERSION}-win64.zip)
set(TAVO_WIN_SETUP ${CMAKE_BINARY_DIR}/package/tavo-updater-${PROJECT_VERSION}-setup.exe)
find_program(TAVO_MAKENSIS makensis)

set(package_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TAVO_WIN_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVO_WIN_STAGE}/examples
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavo-updater> ${TAVO_WIN_STAGE}/
  # The build keeps its debug information; the shipped program does not.
  COMMAND ${CMAKE_STRIP} --strip-debug ${TAVO_WIN_STAGE}/tavo-updater.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/DOWNLOAD_TAVO8_SV.ini
          ${PROJECT_SOURCE_DIR}/examples/downloadftp.ini ${TAVO_WIN_STAGE}/examples/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/windows/LEIA-ME.txt ${TAVO_WIN_STAGE}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${TAVO_WIN_ZIP} --format=zip tavo-updater-${PROJECT_VERSION}-win64)
if(TAVO_MAKENSIS)
  list(APPEND package_commands
    COMMAND ${TAVO_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${TAVO_WIN_STAGE} -DOUTFILE=${TAVO_WIN_SETUP}
            ${PROJECT_SOURCE_DIR}/packaging/windows/tavo-updater.nsi)
endif()
add_custom_target(windows-package ${package_commands}
  DEPENDS tavo-updater
  COMMENT "Windows zip and installer in ${CMAKE_BINARY_DIR}/package"
  VERBATIM)
