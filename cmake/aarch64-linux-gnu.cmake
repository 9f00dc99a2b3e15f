# Cross-building for 64-bit Arm Debian (a Raspberry Pi 4 or 5 and the like) on an amd64 Debian
# system with crossbuild-essential-arm64 and the :arm64 development packages installed:
#   cmake -S . -B build/arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# Programs the build runs (the icon writer, test discovery) are arm64 ones, so the host needs
# qemu-user-static registered with binfmt_misc.  Qt's moc, rcc and uic come from the amd64
# qt6-base-dev-tools; Qt's arm64 CMake files find them by themselves.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The multiarch directory that libraries and packages' CMake files are looked up in (and that
# libkesto is installed to): the target's, beside the host's in the same /usr.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Debian 12 has no aarch64-linux-gnu-pkg-config: the host's pkg-config reads the target's .pc
# files alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The Debian package is for the target, not for the architecture dpkg runs on.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
