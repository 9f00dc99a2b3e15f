#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, as a distribution's packaging does, and checks
# that what lands there fits together: launcher, metainfo and icons under one id, the binaries
# and library they name, the 16-colour icon, kesto.pc good enough to build a C program against
# the installed header and library, the sample board table, and no RPATH left in any binary.
#
# A prefix outside the loader's path is reached through LD_LIBRARY_PATH here; under /usr (the
# package) the loader finds libkesto.so.1 by itself, which is why no RPATH may be left behind.
#
# Environment: CMAKE, BUILD_DIR, CC, HERE (this folder) and the GNUInstallDirs names BINDIR,
# LIBDIR, INCLUDEDIR, DATADIR, MANDIR, DOCDIR.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/prefix
if ! "$CMAKE" --install "$BUILD_DIR" --prefix "$root" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    for f; do
        [ -e "$root/$f" ] || fail "not installed: $f"
    done
}

# One id names the desktop file, its icon and the metainfo component that launches it.
desktops=("$root/$DATADIR"/applications/*.desktop)
if [ ${#desktops[@]} -ne 1 ] || [ ! -f "${desktops[0]}" ]; then
    fail "want exactly one desktop file in $DATADIR/applications"
    exit 1
fi
desktop=${desktops[0]}
id=$(basename "$desktop" .desktop)
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Icon)" = "$id" ] || fail "Icon=$(key Icon) in $id.desktop"
need "$BINDIR/$(key Exec)"

metainfo=$root/$DATADIR/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || { fail "no $DATADIR/metainfo/$id.metainfo.xml"; exit 1; }
xpath() { xmllint --xpath "$1" "$metainfo"; }
[ "$(xpath 'string(/component/id)')" = "$id" ] || fail "metainfo <id> is not $id"
[ "$(xpath 'string(/component/launchable[@type="desktop-id"])')" = "$id.desktop" ] ||
    fail "metainfo <launchable> is not $id.desktop"
for binary in $(xpath '/component/provides/binary/text()'); do need "$BINDIR/$binary"; done
for library in $(xpath '/component/provides/library/text()'); do need "$LIBDIR/$library"; done

png=$DATADIR/icons/hicolor/32x32/apps/$id.png
need "$png" "$DATADIR/icons/hicolor/scalable/apps/$id.svg"
# Read by a PNG reader of the test's own, not by the Qt that wrote it.
pixels=$(/usr/bin/python3 -B "$HERE/png_pixels.py" "$root/$png") || fail "$png cannot be read"
[ "$(head -1 <<<"$pixels")" = "32 x 32" ] || fail "$png is $(head -1 <<<"$pixels"), not 32 x 32"
# Every pixel is transparent or one of the classic 16 colours, opaque.
palette=" #000000FF #800000FF #008000FF #808000FF #000080FF #800080FF #008080FF #C0C0C0FF"
palette+=" #808080FF #FF0000FF #00FF00FF #FFFF00FF #0000FFFF #FF00FFFF #00FFFFFF #FFFFFFFF "
colours=$(tail -n +2 <<<"$pixels")
[ -n "$colours" ] || fail "no pixels read from $png"
for colour in $colours; do
    [[ $colour == *00 || $palette == *" $colour "* ]] || fail "$png has colour $colour"
done

need "$MANDIR/man1/kesto-dio-demo.1.gz" "$MANDIR/man1/kesto-io.1.gz" "$MANDIR/man5/boards.conf.5.gz"
need "$DOCDIR/copyright"
need "$DOCDIR/examples/boards.conf" "$DOCDIR/examples/60-kesto-gpio.rules"
need "$INCLUDEDIR/kesto.h" "$LIBDIR/libkesto.so" "$LIBDIR/libkesto.so.1"

for elf in "$root/$BINDIR/kesto-dio-demo" "$root/$BINDIR/kesto-io" "$root/$LIBDIR/libkesto.so.1"; do
    [ -e "$elf" ] || continue
    if readelf -d "$elf" | grep -E 'R(UN)?PATH'; then fail "$elf keeps a library search path"; fi
done

export LD_LIBRARY_PATH=$root/$LIBDIR
# Read whole before grep: grep -q stops at the first match, and ldd's SIGPIPE would fail the
# pipe under pipefail once kesto-io links enough libraries to list after it.
loads=$(ldd "$root/$BINDIR/kesto-io")
grep -qF "=> $root/$LIBDIR/libkesto.so.1 " <<<"$loads" ||
    fail "kesto-io does not load the installed libkesto.so.1"
KESTO_CONFIG=$root/$DOCDIR/examples/boards.conf "$root/$BINDIR/kesto-io" open >/dev/null ||
    fail "kesto-io cannot open the sample boards.conf"

flags=$(PKG_CONFIG_PATH=$root/$LIBDIR/pkgconfig pkg-config --cflags --libs kesto)
[[ " $flags " == *" -I$root/$INCLUDEDIR "* ]] || fail "kesto.pc gives '$flags'"
# shellcheck disable=SC2086  # the flags are words
if "$CC" -std=c11 -Wall -Wextra -Werror "$HERE/use_kesto.c" $flags -o "$tmp/use_kesto"; then
    printf 'sim:\n' >"$tmp/one.conf"
    KESTO_CONFIG=$tmp/one.conf "$tmp/use_kesto" || fail "use_kesto against the installed library"
else
    fail "use_kesto does not build with kesto.pc"
fi

[ $failures -eq 0 ]
