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

# The threaded core tests once more under ThreadSanitizer (only those: the rest has no threads of
# its own). About 2 minutes of building on 4 cores and 20 seconds of running.
tsan_tests=(core_host_stress_test core_connection_host_test core_service_life_test core_net_ctr_test
            core_login_ctr_test core_udp_endpoint_test core_concurrency_test core_store_backlog_test
            core_termination_signals_test core_visitor_table_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
(cd build-tsan && ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$")

# The fuzz targets (clang, libFuzzer): a few thousand inputs each; fuzz/run_long.sh runs them long.
# Qt is not instrumented, so ASan keeps short allocation stacks (malloc_context_size=2) or its stack
# store grows with every input.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
