# Installing and packaging: `cmake --install build --prefix DIR` puts the
# launcher (under its name with the blank), the tools and the demo program
# into DIR/bin, the client header for programs into DIR/include/tavelin and
# the README into DIR/share/doc/tavelin-zelvat; `cpack -G DEB` in the build
# folder makes a Debian package of the same files.
include(GNUInstallDirs)

install(TARGETS launcher tavelin-sync tavelin-versioninfo tavelin-post-message tavelin-demo-program
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tools/tavelin_client.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavelin)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavelin-zelvat)

set(CPACK_PACKAGE_NAME "tavelin-zelvat")
set(CPACK_PACKAGE_VENDOR "Tavelin")
set(CPACK_PACKAGE_CONTACT "IT-Support <support@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Start application of Tavelin Zelvat for Linux, with its tools")
set(CPACK_PACKAGE_DESCRIPTION
    "The launcher 'Tavelin Zelvat' finds the newest program version of an installation, keeps a local cache copy up to date and starts the program with the launch handshake. With tavelin-sync, tavelin-versioninfo, tavelin-post-message and a demo program.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The Qt and libjpeg libraries the programs link against, with the versions
# dpkg-shlibdeps finds; xdg-open hands documents and folders to the desktop.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
