#!/usr/bin/env bash
# Runs one fuzz target over its committed corpus, then for a bounded number of new inputs.
# New inputs go to a scratch folder, never into the committed corpus.
# Usage: run_target.sh TARGET CORPUS_DIR RUNS [extra libFuzzer flags...]
set -euo pipefail
target=$1 corpus=$2 runs=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every target runs in a network namespace of its own with only loopback up: datagrams and database
# details from fuzzed answers can reach nothing outside this machine.
isolate=(unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"')
"${isolate[@]}" "$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=3072 \
    -print_final_stats=1 "$@" "$work" "$corpus"
