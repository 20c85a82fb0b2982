#!/usr/bin/env bash
# Builds the fuzz targets and runs each one long: RUNS inputs (default 1,000,000) per target, one
# target per core at a time. Inputs that break a property are left as crash-* files in build-fuzz/;
# keep each one as a regression case in the target's corpus once its fault is mended.
# Usage: bash fuzz/run_long.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000000}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)"
export VELMORA_PROGRAM_DIR=$PWD/build-fuzz
export ASAN_OPTIONS=malloc_context_size=2 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-fuzz
status=0
for target in fuzz/fuzz_*; do
    name=${target#fuzz/fuzz_}
    start=$(date +%s)
    if ../fuzz/run_target.sh "$target" "../fuzz/corpus/$name" "$runs" >"long-$name.log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
    fi
    echo "$name: $result, $runs inputs in $(($(date +%s) - start)) s (log build-fuzz/long-$name.log)"
done
exit $status
