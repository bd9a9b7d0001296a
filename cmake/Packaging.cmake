# `cmake --install` and the Debian package (cpack, DEB generator).
#
# Installed: the executable in bin; the systemd unit in lib/systemd/system,
# written at install time by tavo-unit-file (the very text /INSTALL writes,
# with ExecStart at the installed executable and --service-dir TAVO_SERVICE_DIR);
# the example settings and the README under share/doc/tavo-updater; the empty
# service folder. The unit is neither enabled nor started: the settings come
# first (README, "Operator's guide").
include(GNUInstallDirs)

set(TAVO_SERVICE_DIR "/var/lib/tavo-updater" CACHE PATH
  "The service folder the installed unit passes as --service-dir (settings, run logs)")
set(TAVO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavo-updater)

install(TARGETS tavo-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The example holds places for passwords: once copied and filled in it must not
# be world-readable, so it ships as the copy should be.
install(FILES ${PROJECT_SOURCE_DIR}/examples/DOWNLOAD_TAVO8_SV.ini
  DESTINATION ${TAVO_DOC_DIR}/examples PERMISSIONS OWNER_READ OWNER_WRITE)
install(FILES ${PROJECT_SOURCE_DIR}/examples/downloadftp.ini DESTINATION ${TAVO_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TAVO_DOC_DIR})
install(DIRECTORY DESTINATION ${TAVO_SERVICE_DIR}
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
install(CODE "
  set(_tavo_unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  set(_tavo_unit \"\${_tavo_unit_dir}/dmDOWNLOAD_TAVO8_SV.service\")
  file(MAKE_DIRECTORY \"\${_tavo_unit_dir}\")
  message(STATUS \"Installing: \${_tavo_unit}\")
  execute_process(
    COMMAND \"$<TARGET_FILE:tavo-unit-file>\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavo-updater\"
            \"${TAVO_SERVICE_DIR}\" \"\${_tavo_unit}\"
    RESULT_VARIABLE _tavo_rc)
  if(NOT _tavo_rc EQUAL 0)
    message(FATAL_ERROR \"tavo-unit-file could not write \${_tavo_unit}\")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_tavo_unit}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended update service for the TAVO suite's program folder")
set(CPACK_PACKAGE_DESCRIPTION "A daemon run by systemd that, in the weekly slots TAVO.INI allows, checks the vendor's version catalogue, fetches and installs what is newer and writes a run log.")
set(CPACK_PACKAGE_CONTACT "tavo-updater developers <tavo-updater@localhost>")
# The package installs under /usr; the unit and the service folder are where
# Debian keeps them. DESTDIR keeps the absolute service folder inside the package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian 12 names. libfbclient2 is opened at run time (no ELF dependency shows
# it) and smbclient is a program the share authentication runs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.36), libstdc++6 (>= 12), libcurl4 (>= 7.88), libarchive13 (>= 3.6), libpugixml1v5 (>= 1.13), libssl3 (>= 3.0), libfbclient2 (>= 3.0), smbclient")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
