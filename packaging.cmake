# Installing and packaging: `cmake --install build --prefix DIR` puts the
# launcher (under its name with the blank) into DIR/lib/tavelin-zelvat, the
# tools and the demo program into DIR/bin, the manual pages into
# DIR/share/man/man1, the icon into DIR/share/icons/hicolor, the
# administrator's documents, the copyright file, the changelog and an
# example desktop entry into DIR/share/doc/tavelin-zelvat, and the client
# header for programs into DIR/include/tavelin.
#
# `cpack` in the build folder makes two Debian packages of the same files:
# tavelin-zelvat with everything but the header, and tavelin-zelvat-dev with
# the header. The programs package also brings /etc/tavelin/drives, a drive
# map of comments only, as a configuration file that updates keep.
# scripts/package builds them from a Release build with Debian's hardening
# flags.
include(GNUInstallDirs)

set(TAVELIN_PACKAGE_MAINTAINER "Tavelin IT-Support <support@tavelin.example>" CACHE STRING
    "Maintainer of the Debian packages: name and mail address")
set(TAVELIN_PACKAGE_RELEASE "1" CACHE STRING
    "Debian revision of the packages, counted up for a new package of the same version")
# The version grows with the commits of the source tree (packaging/version.cmake);
# the changelog carries the time of the last commit, so that two builds of
# the same source make the same files.
include(packaging/version.cmake)
tavelin_source_state(${CMAKE_CURRENT_SOURCE_DIR} TAVELIN_SOURCE_COMMITS TAVELIN_SOURCE_CHANGED
                     TAVELIN_SOURCE_EPOCH)
tavelin_upstream_version(TAVELIN_PACKAGE_UPSTREAM_VERSION ${PROJECT_VERSION}
                         "${TAVELIN_SOURCE_COMMITS}" "${TAVELIN_SOURCE_CHANGED}")
set(TAVELIN_PACKAGE_VERSION "${TAVELIN_PACKAGE_UPSTREAM_VERSION}-${TAVELIN_PACKAGE_RELEASE}")
tavelin_changelog_date(TAVELIN_PACKAGE_DATE ${TAVELIN_SOURCE_EPOCH})
if(TAVELIN_SOURCE_COMMITS STREQUAL "")
  message(STATUS "Package version ${TAVELIN_PACKAGE_VERSION}: no git history in the source "
                 "folder (in a shallow clone: git fetch --unshallow); raise "
                 "TAVELIN_PACKAGE_RELEASE for each new build of this version")
else()
  message(STATUS "Package version ${TAVELIN_PACKAGE_VERSION}")
endif()

set(TAVELIN_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavelin-zelvat)
set(TAVELIN_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavelin-zelvat-dev)
set(TAVELIN_PACKAGING_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The launcher works in the folder it was started from, so on the PATH it
# would be of no use: it lies in a folder of its own, and installation
# folders hold a link to it or a copy.
set(TAVELIN_LAUNCHER_DIR lib/tavelin-zelvat)
install(TARGETS launcher RUNTIME DESTINATION ${TAVELIN_LAUNCHER_DIR} COMPONENT programs)
set(TAVELIN_TOOLS tavelin-sync tavelin-versioninfo tavelin-post-message tavelin-demo-program)
install(TARGETS ${TAVELIN_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# Stripping (cpack, `cmake --install --strip`) removes the symbols but keeps
# the compiler's notes in .comment and .note; installed programs go without
# them, as in Debian's own packages.
foreach(program launcher ${TAVELIN_TOOLS})
  set(folder ${CMAKE_INSTALL_BINDIR})
  if(program STREQUAL "launcher")
    set(folder ${TAVELIN_LAUNCHER_DIR})
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${program}>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT programs)
endforeach()
install(FILES tools/tavelin_client.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavelin COMPONENT dev)

# Compressed files: the manual pages with the version filled in, and the
# changelog. `gzip -9n` leaves the name and time out of the header, so the
# same input gives the same bytes.
configure_file(packaging/changelog.in ${TAVELIN_PACKAGING_DIR}/changelog.Debian @ONLY)
configure_file(packaging/copyright ${TAVELIN_PACKAGING_DIR}/copyright @ONLY)
set(TAVELIN_GZIPPED ${TAVELIN_PACKAGING_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${TAVELIN_PACKAGING_DIR}/changelog.Debian.gz
  COMMAND gzip -9nkf changelog.Debian
  DEPENDS ${TAVELIN_PACKAGING_DIR}/changelog.Debian
  WORKING_DIRECTORY ${TAVELIN_PACKAGING_DIR} VERBATIM)
# Manual pages: man/<program>.1, except the launcher's, whose program name
# has a blank (installed under that name below).
foreach(page tavelin-zelvat tavelin-sync tavelin-versioninfo tavelin-post-message
             tavelin-demo-program)
  configure_file(man/${page}.1 ${TAVELIN_PACKAGING_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${TAVELIN_PACKAGING_DIR}/man/${page}.1.gz
    COMMAND gzip -9nkf ${page}.1
    DEPENDS ${TAVELIN_PACKAGING_DIR}/man/${page}.1
    WORKING_DIRECTORY ${TAVELIN_PACKAGING_DIR}/man VERBATIM)
  list(APPEND TAVELIN_GZIPPED ${TAVELIN_PACKAGING_DIR}/man/${page}.1.gz)
endforeach()

# `man "Tavelin Zelvat"` looks for a page named like the program, blank and
# all. The page's own name, the one `apropos` lists, cannot hold a blank: it
# is tavelin-zelvat, and the link of that name leads `man tavelin-zelvat` to
# the page too.
set(TAVELIN_MANDIR ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TAVELIN_PACKAGING_DIR}/man/tavelin-zelvat.1.gz
        DESTINATION ${TAVELIN_MANDIR} RENAME "Tavelin Zelvat.1.gz" COMPONENT programs)
file(CREATE_LINK "Tavelin Zelvat.1.gz" ${TAVELIN_PACKAGING_DIR}/tavelin-zelvat.1.gz SYMBOLIC)
install(FILES ${TAVELIN_PACKAGING_DIR}/tavelin-zelvat.1.gz DESTINATION ${TAVELIN_MANDIR}
        COMPONENT programs)
foreach(page tavelin-sync tavelin-versioninfo tavelin-post-message tavelin-demo-program)
  install(FILES ${TAVELIN_PACKAGING_DIR}/man/${page}.1.gz DESTINATION ${TAVELIN_MANDIR}
          COMPONENT programs)
endforeach()

# The icon (made by assets/make-pictures) where desktops look for it.
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES assets/icons/tavelin-zelvat-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME tavelin-zelvat.png COMPONENT programs)
endforeach()
install(FILES assets/icons/tavelin-zelvat.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT programs)

# Documentation of each package: the documents for administrators (those
# of this list that the source holds; notes on building and benchmarks stay
# out), in their folders below the documentation folder. As in Debian's
# packages, a document over 4 kB is installed compressed (`gzip -9n`). The
# launcher in lib/tavelin-zelvat is no installation folder, so the desktop
# entry is an example for administrators, not a menu entry.
set(TAVELIN_DOCUMENTS README.md docs/admin.md docs/programs.md)
foreach(document ${TAVELIN_DOCUMENTS})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${document})
  if(NOT EXISTS ${source})
    continue()
  endif()
  get_filename_component(folder ${document} DIRECTORY)
  file(SIZE ${source} size)
  if(size GREATER 4096)
    set(compressed ${TAVELIN_PACKAGING_DIR}/doc/${document}.gz)
    get_filename_component(compressed_folder ${compressed} DIRECTORY)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_folder}
      COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" gzip ${source} ${compressed}
      DEPENDS ${source} VERBATIM)
    list(APPEND TAVELIN_GZIPPED ${compressed})
    install(FILES ${compressed} DESTINATION ${TAVELIN_DOCDIR}/${folder} COMPONENT programs)
  else()
    install(FILES ${source} DESTINATION ${TAVELIN_DOCDIR}/${folder} COMPONENT programs)
  endif()
endforeach()
install(FILES ${TAVELIN_PACKAGING_DIR}/copyright ${TAVELIN_PACKAGING_DIR}/changelog.Debian.gz
        DESTINATION ${TAVELIN_DOCDIR} COMPONENT programs)
install(FILES packaging/tavelin-zelvat.desktop DESTINATION ${TAVELIN_DOCDIR}/examples
        COMPONENT programs)
install(FILES ${TAVELIN_PACKAGING_DIR}/copyright ${TAVELIN_PACKAGING_DIR}/changelog.Debian.gz
        DESTINATION ${TAVELIN_DEV_DOCDIR} COMPONENT dev)
add_custom_target(packaging_files ALL DEPENDS ${TAVELIN_GZIPPED})

# The machine's drive map, with comments only, in the programs package: a
# configuration file, which package updates leave as the administrator
# edited it. `cmake --install` leaves /etc alone (the component is not part
# of a plain install).
install(FILES packaging/drives DESTINATION /etc/tavelin COMPONENT configuration EXCLUDE_FROM_ALL)
file(WRITE ${TAVELIN_PACKAGING_DIR}/conffiles "/etc/tavelin/drives\n")

# The notes of lintian that do not apply here, each with its reason.
install(FILES packaging/tavelin-zelvat.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavelin-zelvat
        COMPONENT programs)
install(FILES packaging/tavelin-zelvat-dev.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavelin-zelvat-dev
        COMPONENT dev)

set(CPACK_PACKAGE_NAME "tavelin-zelvat")
set(CPACK_PACKAGE_VENDOR "Tavelin")
set(CPACK_PACKAGE_CONTACT "${TAVELIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${TAVELIN_PACKAGE_UPSTREAM_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs configuration dev)
# The programs and the configuration file form the package tavelin-zelvat.
set(CPACK_COMPONENT_PROGRAMS_GROUP programs)
set(CPACK_COMPONENT_CONFIGURATION_GROUP programs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVELIN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "tavelin-zelvat")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION [=[launcher of the Tavelin Zelvat school software, with its tools
The launcher 'Tavelin Zelvat' lies in the folder of a Tavelin
installation. It finds the newest program version there, keeps a local
cache copy of the program folder up to date and starts the program with
the launch handshake, showing a splash screen until the program answers.
.
The tools: tavelin-sync fills or repairs a cache folder,
tavelin-versioninfo shows or stamps the version resource of a program,
tavelin-post-message sends the close message to a launcher, and
tavelin-demo-program stands in for the application program.]=])
# The Qt and libjpeg libraries the programs link against, with the versions
# dpkg-shlibdeps finds; xdg-open hands documents and folders to the desktop.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${TAVELIN_PACKAGING_DIR}/conffiles)

# The header is for developers of application programs: as Debian keeps
# headers out of the packages that users install, it has a package of its
# own, the same for every architecture.
set(CPACK_DEBIAN_DEV_PACKAGE_NAME "tavelin-zelvat-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "tavelin-zelvat")
set(CPACK_COMPONENT_DEV_DESCRIPTION [=[client header for programs started by the Tavelin Zelvat launcher
The header-only C++ client tavelin/tavelin_client.h lets an application
program answer the launcher's launch handshake: it finds the /HWND: and
/WMSG: switches on the command line and sends the close message to the
launcher's splash screen. It needs only POSIX and the C++ standard library.]=])
include(CPack)
