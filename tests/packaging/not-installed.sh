#!/bin/sh
# Stands in for a checker that is not installed: the test reports itself skipped, naming it.
echo "SKIPPED: $1 is not installed (scripts/deps packaging)"
exit 77
