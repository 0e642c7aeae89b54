#!/bin/sh
# Runs the built tervane in a fresh copy of the example calculation shipped
# in examples/ (or in an empty folder when none is there) and shows its log.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/tervane-example.XXXXXX)"
if [ -d "$root/examples/calculation" ]; then
    cp -r "$root/examples/calculation/." "$work/"
fi
cd "$work"
"$root/build/tervane"
echo "tervane ran in $work; its results are there."
