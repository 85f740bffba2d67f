# The Debian packages (cpack -G DEB, scripts/package.sh), two from one run: "velmar", the
# configurator for users (the programs, the device and menu libraries, the shipped settings and
# skin, the udev rule, the desktop files), and "velmar-sim", the simulated mouse for developers and
# for trying the configurator out without a mouse. Each holds what `cmake --install` puts under
# the prefix /usr for its component (velmar, sim); dependencies are computed from the built
# programs and libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Velmar developers <velmar@velmar.invalid>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velmar sim)
set(CPACK_DEBIAN_VELMAR_PACKAGE_NAME velmar)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME velmar-sim)
# Each description's first line is its package's summary.
set(CPACK_DEBIAN_VELMAR_DESCRIPTION
    "configurator for the USB gaming mouse 258A:1007
Velmar sets up the buttons in up to three key modes, up to six DPI stages,
the report rate, lighting, keyboard macros and five profiles of the USB
gaming mouse 258A:1007, and writes them into the mouse. velmarctl offers the
same to scripts.

A udev rule lets the user at the seat open the mouse without root. Each
user may lay settings of their own over the shipped ones in
~/.config/velmar/cfg.ini.")
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "simulated mouse for the Velmar configurator
A simulated USB gaming mouse 258A:1007 with the interface of Velmar's device
library, and velmar-sim, which shows and changes it: for developers, and for
trying Velmar out without the mouse
(VELMAR_DEVICE_LIB=/usr/lib/velmar/libLowerdevSim.so velmar).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
# On Wayland desktops (GNOME's and Plasma's by default) the window runs as a Wayland client only
# with Qt's Wayland support; without it, through XWayland, blurred under fractional scaling.
# Qt's own dialogs (colour, file) speak the window's language with Qt's translations.
set(CPACK_DEBIAN_VELMAR_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
# The texts ship in languages whose letters a bare system may have no font for: Cyrillic and
# the Latin accents in DejaVu, Chinese and Japanese in Noto CJK. The libraries' dependencies are
# added to these.
set(CPACK_DEBIAN_VELMAR_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-noto-cjk")
# The simulated mouse speaks the interface of this very version's programs, in their folder.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "velmar (= ${PROJECT_VERSION})")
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
# Only the configurator's package carries the udev rule, and so the scripts that reload it. No
# package ships anything under /etc, so none marks a configuration file there.
set(CPACK_DEBIAN_VELMAR_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/deb/postinst
                                              ${PROJECT_SOURCE_DIR}/data/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
