#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS: replays each fuzzer's seed corpus, then
# fuzzes it for SECONDS. Any crash fails the run.
set -euo pipefail
build=$1
seconds=$2
top=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
status=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds="$top/fuzz/corpus/$name"
  work=$(mktemp -d)
  mkdir -p "$seeds"
  echo "== $name: replay and ${seconds}s of fuzzing"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
       -artifact_prefix="$work/" "$work" "$seeds" >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    status=1
  else
    grep -E "^Done|stat::number_of_executed_units" "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
done
exit $status
