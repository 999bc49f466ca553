# Installation of the program with its desktop entry, icon and udev rule, the command-line
# program with its manual page and bash completion, and the Debian package built from exactly
# that installation.

include(GNUInstallDirs)

set(KORVEX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# udev reads rules from /usr/lib/udev/rules.d (and /etc/udev/rules.d); a path relative to the
# prefix lands there for a /usr install and stays inside the prefix otherwise, also when
# `cmake --install --prefix` or cpack chooses the prefix later. Not the libdir: rules never go
# into a multiarch directory.
set(KORVEX_UDEV_RULES_DIR "lib/udev/rules.d"
    CACHE STRING "Where the printer access rule is installed (relative to the prefix or absolute)")

# Only the "Runtime" component goes into the package, so a test or benchmark program that ever
# gains an install rule cannot slip into what technicians install.
install(TARGETS KorvexFirmwareUpgrade
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${KORVEX_PACKAGING_DIR}/KorvexFirmwareUpgrade.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
install(FILES ${KORVEX_PACKAGING_DIR}/KorvexFirmwareUpgrade.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
install(FILES ${KORVEX_PACKAGING_DIR}/70-korvex-printer.rules
        DESTINATION ${KORVEX_UDEV_RULES_DIR} COMPONENT Runtime)

# The command-line program with its manual page and bash completion. The manual page gets the
# project's version and goes in compressed, as Debian keeps them; -n leaves out the file name and
# time, so that the same page always gives the same package.
install(TARGETS korvex-firmware
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
set(KORVEX_MANUAL ${CMAKE_BINARY_DIR}/packaging/korvex-firmware.1)
configure_file(${KORVEX_PACKAGING_DIR}/korvex-firmware.1.in ${KORVEX_MANUAL} @ONLY)
find_program(KORVEX_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${KORVEX_MANUAL}.gz
                   COMMAND ${KORVEX_GZIP} -9nc ${KORVEX_MANUAL} > ${KORVEX_MANUAL}.gz
                   DEPENDS ${KORVEX_MANUAL}
                   COMMENT "Compressing the manual page korvex-firmware(1)")
add_custom_target(korvex-firmware-manual ALL DEPENDS ${KORVEX_MANUAL}.gz)
install(FILES ${KORVEX_MANUAL}.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
# bash-completion loads a command's completion on first use from a file named after it.
install(FILES ${KORVEX_PACKAGING_DIR}/korvex-firmware.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME korvex-firmware COMPONENT Runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvex-firmware-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read USB printer identities and upgrade their firmware")
set(CPACK_PACKAGE_DESCRIPTION "KorvexFirmwareUpgrade lets a service technician read the identity\n\
of a USB laser printer or multifunction printer, change a few panel settings\n\
and send it a new firmware image. The command korvex-firmware does the same\n\
without a display, for printers on machines reached over ssh and for scripts.\n\
A udev rule gives the logged-in user access to the printer's USB printer\n\
interface.")
set(CPACK_PACKAGE_CONTACT "KorvexFirmwareUpgrade maintainers <korvex-maintainers@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
