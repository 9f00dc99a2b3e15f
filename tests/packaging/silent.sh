#!/bin/sh
# Runs a checker and fails when it fails or says anything: its warnings and hints are findings
# too, and most checkers exit 0 on them.
# usage: silent.sh [-q] CMD [ARG...]   -q: CMD's standard output is its product (a rendered
#                                      page), so only its standard error counts
keep_stdout=yes
if [ "$1" = -q ]; then
    keep_stdout=no
    shift
fi
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
if [ $keep_stdout = yes ]; then
    "$@" >"$log" 2>&1
else
    "$@" 2>"$log" >/dev/null
fi
status=$?
cat "$log"
[ $status -ne 77 ] || exit 77 # the checker is not installed (not-installed.sh)
[ $status -eq 0 ] && [ ! -s "$log" ]
