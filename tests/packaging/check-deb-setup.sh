#!/usr/bin/env bash
# Builds the Debian package with CPack and checks the setup it does on install, with systemd's
# own tools: the gpio group its sysusers.d line makes, the udev rule that gives that group the
# GPIO chips, the postinst that makes the group before the rule is applied, and the service for
# kesto-io serve, shipped but not enabled, clean under systemd-analyze verify and hardened.
# Environment: CPACK, BUILD_DIR.  Exit 77 without systemd-analyze or systemd-sysusers.
set -euo pipefail
for tool in systemd-analyze systemd-sysusers; do
    command -v $tool >/dev/null || { echo "SKIPPED: no $tool (package systemd)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    exit 1
fi
deb=$(echo "$tmp"/*.deb)
root=$tmp/root
dpkg-deb --extract "$deb" "$root"
dpkg-deb --control "$deb" "$tmp/control"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Where systemd and udev read a package's files on Debian 12 and 13 alike.
sysusers=usr/lib/sysusers.d/kesto-dio-demo.conf
rule=usr/lib/udev/rules.d/60-kesto-gpio.rules
unit=usr/lib/systemd/system/kesto-io-serve.service
for f in $sysusers $rule $unit; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
[ $failures -eq 0 ] || exit 1

# The group the sysusers.d line makes, in a root that has none yet, is the one the rule names,
# and a system group.
mkdir -p "$tmp/sys/etc"
printf 'root:x:0:\ndialout:x:20:\nusers:x:100:\n' >"$tmp/sys/etc/group"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$tmp/sys/etc/passwd"
systemd-sysusers --root="$tmp/sys" "$root/$sysusers"
gid=$(awk -F: '$1 == "gpio" { print $3 }' "$tmp/sys/etc/group")
if [ -z "$gid" ]; then
    fail "systemd-sysusers made no gpio group from /$sysusers"
elif [ "$gid" -ge 1000 ]; then
    fail "the gpio group has gid $gid, not a system group's"
fi
groups=$(sed -n 's/.*GROUP="\([^"]*\)".*/\1/p' "$root/$rule" | sort -u)
[ "$groups" = gpio ] || fail "/$rule gives the chips to '$groups', not to the group gpio"
grep -Eq '^SUBSYSTEM=="gpio", KERNEL=="gpiochip\[0-9\]\*",.* MODE="0660"' "$root/$rule" ||
    fail "/$rule does not open /dev/gpiochip* to its group (MODE=\"0660\")"

# postinst with systemd-sysusers and udevadm standing in, each writing down how it was called:
# the group first, the rule applied only where udevd runs, and a failure to make the group is
# the postinst's failure.  udevd's socket is faked in a /run of a private mount namespace.
mkdir -p "$tmp/stubs"
for tool in systemd-sysusers udevadm; do
    printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n[ "%s" != "$FAIL" ]\n' $tool $tool \
        >"$tmp/stubs/$tool"
done
chmod +x "$tmp/stubs"/* "$tmp/control/postinst"
unshare_as=(unshare --mount)
[ "$(id -u)" -eq 0 ] || unshare_as=(unshare --user --map-root-user --mount)
if ! "${unshare_as[@]}" true 2>/dev/null; then
    echo "SKIPPED: no mount namespace for the postinst cases (${unshare_as[*]})"
    exit 77
fi
postinst() { # UDEVD(yes|no) DPKG_ROOT FAIL ARG
    "${unshare_as[@]}" env PATH="$tmp/stubs:$PATH" CALLS="$tmp/calls" DPKG_ROOT="$2" FAIL="$3" \
        sh -c 'mount -t tmpfs tmpfs /run &&
               if [ "$1" = yes ]; then
                   mkdir /run/udev && python3 -c "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" /run/udev/control
               fi && exec "$2" "$3"' - "$1" "$tmp/control/postinst" "$4"
}
sysusers_call='systemd-sysusers kesto-dio-demo.conf'
udev_calls='udevadm control --reload|udevadm trigger --subsystem-match=gpio --action=change'
# udevd | DPKG_ROOT | failing stub | postinst argument | exit | the calls, in order
cases=(
    "yes||-|configure|0|$sysusers_call|$udev_calls"
    "no||-|configure|0|$sysusers_call"
    "yes|/target|-|configure|0|systemd-sysusers --root=/target kesto-dio-demo.conf"
    "yes||systemd-sysusers|configure|1|$sysusers_call"
)
for c in "${cases[@]}"; do
    IFS='|' read -r udevd dpkg_root failing arg want_status want_calls <<<"$c"
    rm -f "$tmp/calls"
    touch "$tmp/calls"
    postinst "$udevd" "$dpkg_root" "$failing" "$arg" >"$tmp/postinst.log" 2>&1 && status=0 ||
        status=$?
    [ "$status" -ne 0 ] && status=1
    calls=$(paste -sd'|' "$tmp/calls")
    if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ]; then
        cat "$tmp/postinst.log"
        fail "postinst $arg (udevd: $udevd, DPKG_ROOT: '$dpkg_root', failing: $failing):" \
            "exit $status, calls '$calls'; want exit $want_status, calls '$want_calls'"
    fi
done

# Shipped, not enabled: nothing links it into a target, and no script enables or starts it.
if dpkg-deb --contents "$deb" | grep -q ' \./etc/systemd/'; then
    fail "the package puts files under /etc/systemd (an enabled unit)"
fi
for script in "$tmp/control"/post* "$tmp/control"/pre*; do
    [ -f "$script" ] || continue
    if grep -En 'systemctl|deb-systemd-(helper|invoke)' "$script"; then
        fail "$(basename "$script") enables or starts a service (above)"
    fi
done

# systemd-analyze reads the unit in the unpacked package, with the host's own units beside it
# (those it depends on) and its manual pages where man looks: any word it says is a finding.
cp -an /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
export MANPATH=$root/usr/share/man
systemd-analyze verify --root="$root" kesto-io-serve.service >"$tmp/verify.log" 2>&1 ||
    fail "systemd-analyze verify failed"
if [ -s "$tmp/verify.log" ]; then
    cat "$tmp/verify.log"
    fail "systemd-analyze verify has findings (above)"
fi
# A drop-in that widens it, as the unit's comment shows, reads as cleanly.
dropin=$root/etc/systemd/system/kesto-io-serve.service.d
mkdir -p "$dropin"
printf '[Service]\nEnvironment="KESTO_SERVE_ARGS=--listen 0.0.0.0:1502 --writers 192.168.1.0/24"\nIPAddressDeny=any\nIPAddressAllow=localhost 192.168.1.0/24\n' \
    >"$dropin/listen.conf"
systemd-analyze verify --root="$root" kesto-io-serve.service >"$tmp/verify.log" 2>&1 ||
    fail "systemd-analyze verify failed with the drop-in"
if [ -s "$tmp/verify.log" ]; then
    cat "$tmp/verify.log"
    fail "systemd-analyze verify has findings with the drop-in (above)"
fi
rm -r "$dropin"
# systemd's own exposure score, 0 (locked down) to 10, given in tenths to --threshold: the unit
# as shipped scores 1.7, and any one hardening line lost raises it (ProtectHome= by 0.1, the
# empty CapabilityBoundingSet= by 2.1).
if ! systemd-analyze security --offline=yes --root="$root" --threshold=17 kesto-io-serve.service \
    >"$tmp/security.log" 2>&1; then
    grep -E '✗|Overall' "$tmp/security.log" || cat "$tmp/security.log"
    fail "systemd-analyze security scores the unit above 1.7"
fi

[ $failures -eq 0 ]
