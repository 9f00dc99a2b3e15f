#!/usr/bin/env bash
# Builds the Debian package of the build tree with CPack and checks it as the archive would:
# lintian finds no error or warning, Depends comes from dpkg-shlibdeps, and the unpacked tree
# passes appstreamcli's check of metainfo, launcher and icons together.
# Environment: CPACK, BUILD_DIR, APPSTREAM_OPTIONS and LINTIAN_OPTIONS (blank-separated options
# of appstreamcli validate-tree and of lintian).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    exit 1
fi
debs=("$tmp"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: want exactly one package, got: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
dpkg-deb --info "$deb"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Info tags are shown for the record; errors and warnings fail.
read -r -a lintian_options <<<"${LINTIAN_OPTIONS:-}"
lintian --info --fail-on error,warning "${lintian_options[@]}" "$deb" || fail "lintian"

depends=$(dpkg-deb --field "$deb" Depends)
for package in libc6 libstdc++6 libqt6widgets6; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
        fail "Depends lacks $package: $depends"
done

dpkg-deb --extract "$deb" "$tmp/root"
read -r -a appstream_options <<<"${APPSTREAM_OPTIONS:---no-net}"
appstreamcli validate-tree "${appstream_options[@]}" "$tmp/root" || fail "appstreamcli validate-tree"

[ $failures -eq 0 ]
