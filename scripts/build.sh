#!/bin/sh
# Configures and builds tervane, its tests and benchmarks in ./build.
#
#   usage: scripts/build.sh [--program-only] [CMAKE_OPTION...]
#
# With --program-only only the program itself is compiled (what running the
# example needs); the folder is configured the same way, so a later build of
# everything reuses what was compiled.
set -e
cd "$(dirname "$0")/.."
target=""
if [ "$1" = --program-only ]; then
    target="--target tervane"
    shift
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTERVANE_BUILD_TESTS=ON -DTERVANE_BUILD_BENCHMARKS=ON "$@"
# shellcheck disable=SC2086
cmake --build build -j"$(nproc)" $target
