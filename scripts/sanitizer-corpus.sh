#!/usr/bin/env bash
# Runs the damaged-input corpus (every damaged*Corpus test of the IO test
# program: truncations, absurd counts, NaN and huge values, byte-order swaps,
# bad occupations and k-point weights, absurd control values, random byte
# flips; hostile values: thread counts beyond the machine, XML nested deeper
# than any data file, Fortran "D" exponents, data-set blocks out of order, bond
# lines with absurd cells or thousands of repetitions, bonds 1e5 cells long,
# numbers with a slip in them ("-5.O", "2,5"), overlap radii of 0 or below every
# bond, plot requests that overflow or hold millions of points; and misuse of
# whole runs: archives of other calculations, inputs named as outputs, signals,
# a second run in the folder, FIFOs, devices, folders, symbolic and hard links,
# a control file the run may not read, file-size and open-file limits; files of
# another run beside a calculation's own: wavefunction files of another
# plane-wave count, OUTCAR, WAVECAR and CONTCAR of other VASP runs, PAW data sets
# of another exchange-correlation functional, data files that repeat a single
# value or list band energies out of order, a malformed Fermi level, a Cartesian
# CONTCAR, a missing IBZKPT, PAW data sets written with "D" exponents) against a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and prints how
# many cases of each class ended as they must (ok) or not (FAILED).
#
#   usage: scripts/sanitizer-corpus.sh [BUILD_FOLDER]     (default: build-sanitize)
#
# Environment:
#   TERVANE_CORPUS_RANDOM_FLIPS  random byte flips per damaged file (default 50)
#   JOBS                         parallel compile jobs (default 3)
#
# The build folder is separate from the ordinary one, so both can live side by
# side. Sanitizer reports are fatal (the run ends at the first one) and go to
# standard error, where the corpus harness looks for them; leak reports are off,
# since a run that ends on an error leaves its large objects to the operating
# system by design. The address-space bound of the harness is lifted, because
# the sanitizers reserve far more address space than they use.
# Exit status: 0 when every case is ok, 1 otherwise.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-sanitize}"
FLIPS="${TERVANE_CORPUS_RANDOM_FLIPS:-50}"
JOBS="${JOBS:-3}"
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g -DNDEBUG"

LAUNCHER=()
if command -v ccache > /dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
SHARED=()
if [ -d "$ROOT/../shared" ]; then SHARED=(-DTERVANE_SHARED_DIR="$(cd "$ROOT/../shared" && pwd)"); fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTERVANE_BUILD_TESTS=ON \
    "${LAUNCHER[@]}" "${SHARED[@]}" > /dev/null
cmake --build "$BUILD" -j"$JOBS" --target tervane test_IO

export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TERVANE_CORPUS_NO_ADDRESS_LIMIT=1
export TERVANE_CORPUS_RANDOM_FLIPS="$FLIPS"

LOG="$BUILD/sanitizer-corpus.log"
echo "running the damaged-input corpus with $FLIPS random flips per file; the whole output goes to $LOG"
set +e
"$BUILD/tests/test_IO" --gtest_filter='Damaged*Corpus*.*' > "$LOG" 2>&1
TEST_STATUS=$?
set -e

# "CORPUS <category> <name ...> ok|FAILED <seconds>s <MiB>MiB": the status is the
# third field from the end, since names hold blanks.
awk '
  $1 == "CORPUS" && NF >= 5 {
    category = $2; status = $(NF - 2)
    categories[category] = 1
    if (status == "ok") ok[category]++; else failed[category]++
    total++
  }
  END {
    printf "%-22s %6s %7s\n", "category", "ok", "FAILED"
    n = 0
    for (c in categories) names[++n] = c
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (names[j] < names[i]) { t = names[i]; names[i] = names[j]; names[j] = t }
    for (i = 1; i <= n; i++) {
      c = names[i]
      printf "%-22s %6d %7d\n", c, ok[c], failed[c]
      allOk += ok[c]; allFailed += failed[c]
    }
    printf "%-22s %6d %7d\n", "total", allOk, allFailed
    if (total == 0) print "no CORPUS lines: did the corpus tests run?"
  }' "$LOG"

if grep -q "FAILED" <(awk '$1 == "CORPUS" {print $(NF - 2)}' "$LOG") || [ "$TEST_STATUS" -ne 0 ]; then
  echo "some cases failed (test program status $TEST_STATUS); see $LOG"
  exit 1
fi
