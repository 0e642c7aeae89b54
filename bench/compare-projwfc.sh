#!/usr/bin/env bash
# Times tervane's default run against Quantum ESPRESSO's projwfc.x on the 16-atom
# GaAs perf case, interleaved, at one thread/process and at all cores, and prints
# the wall times side by side with their ratio.
#
#   usage: bench/compare-projwfc.sh [PERF_DIR] [REPEATS]
#
#   PERF_DIR  folder of the perf case (default /tmp/tervane-perf-case); built there
#             with the shared perf-case tools when its gaas16 calculation is missing
#   REPEATS   runs per program and thread count (default 3); the median is compared
#
# Environment: TERVANE_SHARED_DIR (default ../shared beside the repository),
# TERVANE (the program to time, default build/tervane), CORES (default nproc),
# BLAS (passed to the projwfc.x timer: system, reference or openblas).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shared="${TERVANE_SHARED_DIR:-$root/../shared}"
perf="${1:-/tmp/tervane-perf-case}"
repeats="${2:-3}"
tervane="${TERVANE:-$root/build/tervane}"
cores="${CORES:-$(nproc)}"

[ -x "$tervane" ] || { echo "no tervane at $tervane: build first (bash scripts/build.sh)" >&2; exit 1; }
calc="$perf/gaas16"
if [ ! -d "$calc/gaas16.save" ]; then
    echo "building the perf case in $perf (a few minutes)..."
    bash "$shared/perf-case/make-perf-case.sh" "$perf"
fi

# tervane writes its results into the working folder: run it in a folder of its
# own that links the calculation's files.
run="$(mktemp -d /tmp/tervane-compare.XXXXXX)"
trap 'rm -rf "$run"' EXIT
ln -s "$calc/gaas16.save" "$calc/gaas16.scf.in" "$run/"
[ -e "$calc/gaas16.scf.out" ] && ln -s "$calc/gaas16.scf.out" "$run/"
: > "$run/tervanein"

. "$root/bench/compareSupport.sh"

printf '%-10s %-9s %12s %12s %8s\n' "threads" "runs" "tervane/s" "projwfc.x/s" "ratio"
for n in 1 "$cores"; do
    # projwfc.x through the shared timer, one run at a time so the two programs alternate
    timeRuns "$calc" "$run" "$n"
    printf '%-10s %-9s %12.2f %12.2f %8.2f\n' "$n" "$repeats" "$tervaneMedian" "$projwfcMedian" \
        "$(ratio "$tervaneMedian" "$projwfcMedian")"
    echo "           tervane runs: ${tervaneRuns[*]}   projwfc.x runs: ${projwfcRuns[*]}"
done
grep -h "spilling" "$run/tervaneout" | head -3 || true
