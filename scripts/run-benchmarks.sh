#!/usr/bin/env bash
# Runs every benchmark program of the build and prints its results.
set -euo pipefail
build_dir=${1:-build}
shopt -s nullglob
found=0
for b in "$build_dir"/bench/ktv_bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built"
