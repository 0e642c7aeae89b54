#!/usr/bin/env bash
# Times tervane's default run against Quantum ESPRESSO's projwfc.x on diamond Si
# supercells: the Gamma-only 128-atom cell (one k-point, 512 bands and 512 basis
# functions: all threads share its work) and the 64-atom cell on a 2x2x2 grid (8
# k-points). Both programs run interleaved at one thread/process and at all cores;
# the script prints the median wall times side by side with their ratio.
#
#   usage: bench/compare-si-supercells.sh [SI_DIR] [REPEATS] [CASES]
#
#   SI_DIR   folder of the Si series (default /tmp/tervane-si-series); a case missing
#            there is built with the shared make-si-supercells.sh (pw.x on all cores:
#            si64k2 about 10 min, si128 about 25 min on 8 cores)
#   REPEATS  runs per program and thread count (default 3); the median is compared
#   CASES    cells to time (default "si128 si64k2"; si64 and si216 are built alike)
#
# Environment: TERVANE_SHARED_DIR (default ../shared beside the repository),
# TERVANE (the program to time, default build/tervane), CORES (default nproc),
# BLAS (passed to the projwfc.x timer: system, reference or openblas).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shared="${TERVANE_SHARED_DIR:-$root/../shared}"
series="${1:-/tmp/tervane-si-series}"
repeats="${2:-3}"
cases="${3:-si128 si64k2}"
tervane="${TERVANE:-$root/build/tervane}"
cores="${CORES:-$(nproc)}"

[ -x "$tervane" ] || { echo "no tervane at $tervane: build first (bash scripts/build.sh)" >&2; exit 1; }
for c in $cases; do
    if [ ! -s "$series/$c/$c.save/data-file-schema.xml" ]; then
        echo "building $c in $series (pw.x, see the times above)..."
        bash "$shared/perf-case/make-si-supercells.sh" "$series" "$c"
    fi
done

# Neither program writes into the calculation: each runs in a folder of its own whose
# save folder links the calculation's files (projwfc.x adds its projections there).
work="$(mktemp -d /tmp/tervane-si-compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mirror() {  # mirror CASE -> folder holding links to the calculation's files
    local calc="$series/$1" run="$work/$1"
    mkdir -p "$run/$1.save"
    ln -s "$calc/$1.save/"* "$run/$1.save/"
    ln -s "$calc/$1.scf.in" "$calc/$1.projwfc.in" "$run/"
    [ -e "$calc/$1.scf.out" ] && ln -s "$calc/$1.scf.out" "$run/"
    : > "$run/tervanein"
    echo "$run"
}

. "$root/bench/compareSupport.sh"

printf '%-8s %-8s %-6s %12s %12s %8s\n' "cell" "threads" "runs" "tervane/s" "projwfc.x/s" "ratio"
for c in $cases; do
    run="$(mirror "$c")"
    for n in 1 "$cores"; do
        timeRuns "$run" "$run" "$n"
        printf '%-8s %-8s %-6s %12.2f %12.2f %8.2f\n' "$c" "$n" "$repeats" "$tervaneMedian" "$projwfcMedian" \
            "$(ratio "$tervaneMedian" "$projwfcMedian")"
        echo "                  tervane runs: ${tervaneRuns[*]}   projwfc.x runs: ${projwfcRuns[*]}"
    done
done
