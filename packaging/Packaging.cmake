# Installation of the two programs and the two Debian packages built from exactly that
# installation:
#   korvex-firmware (component "cli"): the command-line program, Qt Core and libusb only, with its
#     manual page, its bash completion and the printer access rule, for print servers and
#     machines without a display;
#   korvex-firmware-upgrade (component "window"): the window program with its menu entry, icon,
#     AppStream metainfo and manual page; it depends on the first, which brings the access rule.
# Each package has its copyright file and changelog under usr/share/doc/<package>.

include(GNUInstallDirs)

set(KORVEX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
# The package of each component.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME korvex-firmware)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME korvex-firmware-upgrade)

# udev reads rules from /usr/lib/udev/rules.d (and /etc/udev/rules.d); a path relative to the
# prefix lands there for a /usr install and stays inside the prefix otherwise, also when
# `cmake --install --prefix` or cpack chooses the prefix later. Not the libdir: rules never go
# into a multiarch directory.
set(KORVEX_UDEV_RULES_DIR "lib/udev/rules.d"
    CACHE STRING "Where the printer access rule is installed (relative to the prefix or absolute)")

find_program(KORVEX_GZIP gzip REQUIRED)
# Compresses FILE as Debian keeps manual pages and changelogs, as a part of the build: -n leaves
# out the file name and time, so that the same text always gives the same package.
function(korvex_compressed target file)
  get_filename_component(name ${file} NAME)
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${KORVEX_GZIP} -9nc ${file} > ${output}
                     DEPENDS ${file}
                     COMMENT "Compressing ${name}")
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# The manual pages get the project's version.
foreach(page korvex-firmware KorvexFirmwareUpgrade)
  configure_file(${KORVEX_PACKAGING_DIR}/${page}.1.in ${CMAKE_BINARY_DIR}/packaging/${page}.1 @ONLY)
  korvex_compressed(${page}-manual ${CMAKE_BINARY_DIR}/packaging/${page}.1)
endforeach()
korvex_compressed(korvex-changelog ${KORVEX_PACKAGING_DIR}/changelog)

# Installs PROGRAM in COMPONENT. Stripped (cpack's CPACK_STRIP_FILES, cmake --install --strip),
# it also loses the compilers' notes (.comment, .note), which strip keeps and nothing reads when
# the program runs, as Debian strips its own programs.
function(korvex_install_program program component)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()

# Only the two components go into the packages, so a test or benchmark program that ever gains
# an install rule cannot slip into what technicians install.
korvex_install_program(korvex-firmware cli)
install(FILES ${CMAKE_BINARY_DIR}/packaging/korvex-firmware.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
# bash-completion loads a command's completion on first use from a file named after it.
install(FILES ${KORVEX_PACKAGING_DIR}/korvex-firmware.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME korvex-firmware COMPONENT cli)
install(FILES ${KORVEX_PACKAGING_DIR}/70-korvex-printer.rules
        DESTINATION ${KORVEX_UDEV_RULES_DIR} COMPONENT cli)
install(FILES ${KORVEX_PACKAGING_DIR}/korvex-firmware.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvex-firmware COMPONENT cli)

korvex_install_program(KorvexFirmwareUpgrade window)
install(FILES ${CMAKE_BINARY_DIR}/packaging/KorvexFirmwareUpgrade.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
install(FILES ${KORVEX_PACKAGING_DIR}/${KORVEX_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
install(FILES ${KORVEX_PACKAGING_DIR}/${KORVEX_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
install(FILES ${KORVEX_PACKAGING_DIR}/${KORVEX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)

foreach(component cli window)
  string(TOUPPER ${component} upper)
  install(FILES ${KORVEX_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component})
endforeach()

# The screenshot in the metainfo (packaging/screenshots/window.png) is taken anew with
#   cmake --build build --target korvex-window-screenshot
#   build/korvex-window-screenshot packaging/screenshots/window.png
add_executable(korvex-window-screenshot EXCLUDE_FROM_ALL
               ${KORVEX_PACKAGING_DIR}/screenshot/WindowScreenshot.cpp)
target_link_libraries(korvex-window-screenshot PRIVATE korvex_program)
set_target_properties(korvex-window-screenshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvex-firmware-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KorvexFirmwareUpgrade maintainers <korvex-maintainers@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories as Debian has them, whatever the umask of the machine that builds the packages.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE korvex-firmware-upgrade)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds each program's libraries: the command line's are Qt Core's, libusb's and
# the other libraries of korvex_core, never Qt's GUI libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_DESCRIPTION "read USB printer identities and upgrade their firmware from a shell
The command korvex-firmware reads the identity of a USB laser printer or
multifunction printer, changes a few of its panel settings and sends it a new
firmware image, without a display: for print servers, machines reached over
ssh and scripts. It needs Qt Core and libusb only.
.
A udev rule gives the user logged in at the computer access to the printers'
USB printer interface and USB device.")

# The window program brings the command line with the printer access rule.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "read USB printer identities and upgrade their firmware in a window
KorvexFirmwareUpgrade lets a service technician read the identity of a USB
laser printer or multifunction printer, change a few panel settings and send
it a new firmware image, with a progress bar and an event log, and try all of
it with a built-in demo printer.
.
The command-line program korvex-firmware comes with it.")

include(CPack)
