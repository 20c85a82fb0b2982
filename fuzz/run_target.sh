#!/usr/bin/env bash
# Runs one fuzz target over its committed corpus, then for a bounded number of new inputs.
# New inputs go to a scratch folder, never into the committed corpus.
# Usage: run_target.sh TARGET CORPUS_DIR RUNS [extra libFuzzer flags...]
set -euo pipefail
target=$1 corpus=$2 runs=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=3072 \
    -print_final_stats=1 "$@" "$work" "$corpus"
