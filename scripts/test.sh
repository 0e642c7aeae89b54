#!/bin/sh
# Installs the dependencies, builds everything and runs every test.
set -e
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"
