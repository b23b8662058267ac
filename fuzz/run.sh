#!/usr/bin/env bash
# A bounded fuzzing run: run.sh FUZZER SEED_DIR SECONDS
# Starts from the seeds (left as they are: what the run finds goes to a
# scratch corpus) and fails on any finding, whose input is kept in
# $FUZZ_ARTIFACTS (default: the current directory) for reproducing it with
#   FUZZER the-file
set -euo pipefail
fuzzer=$1
seeds=$2
seconds=$3
here=$(dirname "$(realpath "$0")")
artifacts=${FUZZ_ARTIFACTS:-$PWD}
mkdir -p "$artifacts"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vokar-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The corpus the run grows, and the fuzzer's temporary files: a finding
# ends the fuzzer before it removes its own.
mkdir "$scratch/corpus" "$scratch/tmp"

args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
      -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$fuzzer")-")
dict=$here/$(basename "$fuzzer" | sed 's/^fuzz_//').dict
[ -f "$dict" ] && args+=(-dict="$dict")

TMPDIR=$scratch/tmp ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$fuzzer" "${args[@]}" "$scratch/corpus" "$seeds"
