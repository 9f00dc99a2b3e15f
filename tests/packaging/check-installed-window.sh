#!/usr/bin/env bash
# Starts the program as installed, from a `cmake --install` into a fresh prefix or from the
# Debian package unpacked with dpkg-deb, and runs the end-to-end tier's window_layout case on it
# (Xvfb + openbox, through the tests/harness package); then runs the same case on the build tree's
# program and wants the two pictures of the window, frame included, to be the same pixels.  So
# nothing the window needs is found only in the build tree.
#
# A temporary prefix, like an unpacked package's usr/, is outside the loader's path, so
# LD_LIBRARY_PATH points at its library folder (the package itself, under /usr, needs none); ldd
# confirms that the installed program then loads that tree's libkesto.so.1.
#
# usage: check-installed-window.sh prefix|deb
# Environment: CMAKE, CPACK, BUILD_DIR, BINDIR, LIBDIR, PROGRAM (the build tree's
# kesto-dio-demo), E2E (tests/e2e/panel_e2e.py), ARTEFACTS (a folder for the pictures).
set -euo pipefail
from=${1-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case $from in
prefix)
    root=$tmp/prefix
    if ! "$CMAKE" --install "$BUILD_DIR" --prefix "$root" >"$tmp/install.log" 2>&1; then
        cat "$tmp/install.log"
        exit 1
    fi
    ;;
deb)
    if ! "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$tmp/deb" \
        >"$tmp/cpack.log" 2>&1; then
        cat "$tmp/cpack.log"
        exit 1
    fi
    debs=("$tmp"/deb/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "FAIL: want exactly one package, got: ${debs[*]}" >&2
        exit 1
    fi
    dpkg-deb --extract "${debs[0]}" "$tmp/root"
    root=$tmp/root/usr
    ;;
*)
    echo "usage: $0 prefix|deb" >&2
    exit 2
    ;;
esac

installed=$root/$BINDIR/kesto-dio-demo
[ -x "$installed" ] || {
    echo "FAIL: no $BINDIR/kesto-dio-demo installed" >&2
    exit 1
}
# Only for the installed program: the build tree's finds its own library by its RUNPATH, which
# LD_LIBRARY_PATH would override.
libs=(env LD_LIBRARY_PATH="$root/$LIBDIR")
# ldd's whole answer first: grep -q stopping at the first match would cut ldd off with SIGPIPE,
# which pipefail reports as a failure.
loaded=$("${libs[@]}" ldd "$installed")
grep -qF "=> $root/$LIBDIR/libkesto.so.1 " <<<"$loaded" || {
    echo "FAIL: the installed program does not load the installed libkesto.so.1:" >&2
    echo "$loaded" >&2
    exit 1
}

pictures=$ARTEFACTS/installed-window-$from
/usr/bin/python3 -B "$E2E" --program "$PROGRAM" --artefacts "$pictures/build" window_layout
"${libs[@]}" /usr/bin/python3 -B "$E2E" --program "$installed" --artefacts "$pictures/installed" \
    window_layout
cmp "$pictures/build/window_layout-window.png" "$pictures/installed/window_layout-window.png" || {
    echo "FAIL: the installed program's window differs from the build tree's; see $pictures" >&2
    exit 1
}
