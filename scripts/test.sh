#!/usr/bin/env bash
# Sets up the machine, builds the program and its tests, and runs every test: once in a plain build,
# once under AddressSanitizer and UndefinedBehaviorSanitizer; then every fuzz target for a bounded
# number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
cmake --build build-asan -j "$jobs"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd build-asan && ctest --output-on-failure -j "$jobs")

# The fuzz targets (clang, libFuzzer): a few thousand inputs each; fuzz/run_long.sh runs them long.
# Qt is not instrumented, so ASan keeps short allocation stacks (malloc_context_size=2) or its stack
# store grows with every input.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
