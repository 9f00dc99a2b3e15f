# `cpack -G DEB` in a build tree: one package with the panel, libkesto.so.1, kesto-io, the
# development files and the documentation.  Installed under /usr whatever prefix the tree was
# configured with; the binaries carry no RPATH there (CMake drops the build-tree one when
# installing), so they find libkesto.so.1 through the loader's standard path.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTO_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "digital I/O demo panel for KESTO-10/20 boards")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A one-window panel that drives the 16 digital outputs of one output channel and
shows the 16 inputs of one input channel of a DIO board, ten times a second.
It comes with its driver library libkesto, which reaches simulated boards,
Modbus TCP remote I/O modules and the lines of a Linux GPIO chip, configured
in boards.conf, and with kesto-io, which runs the same driver operations from
the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTO_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything a plain install has, and the Debian-only files of the "deb" component.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")

# Depends comes from dpkg-shlibdeps; the shlibs file lets other packages depend on libkesto.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# libkesto.so.1 enters the loader's cache through dpkg's ldconfig trigger; postinst makes the
# gpio group with systemd-sysusers, hence the dependency (debhelper names the same three).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers
                                       ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers | systemd-sysusers")
# The panel's dialog face and its scalable stand-in, and Qt's platform plugin for Wayland
# sessions (without it the panel draws only through X).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-liberation2, qt6-wayland")

set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
