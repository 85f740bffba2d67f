# The Debian package (cpack -G DEB, scripts/package.sh): everything `cmake --install` puts under
# the prefix /usr, with dependencies computed from the built programs and libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Velmar developers <velmar@velmar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for the USB gaming mouse 258A:1007")
# The long description; CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmar sets up the buttons in up to three key modes, up to six DPI stages,
the report rate, lighting, keyboard macros and five profiles of the USB
gaming mouse 258A:1007, and writes them into the mouse. velmarctl offers the
same to scripts; velmar-sim drives a simulated mouse for trying it out.

A udev rule lets the user at the seat open the mouse without root.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed with DESTDIR pointing into the staging folder, so that the udev rule, which goes to
# udev's own folder outside the prefix, lands in the package and never on the build machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps names the packages of the libraries the programs link; the simulated mouse's
# library, which velmar-sim links, is the package's own and is looked up in the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/deb/postinst
                                       ${PROJECT_SOURCE_DIR}/data/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
