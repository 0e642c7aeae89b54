#!/bin/sh
# Configures and builds tervane, its tests and benchmarks in ./build.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTERVANE_BUILD_BENCHMARKS=ON "$@"
cmake --build build -j"$(nproc)"
