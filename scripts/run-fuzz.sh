#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build (tests/fuzz) for a given time, at most JOBS at a time.
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>/, which also holds the inputs
# that once made it fail: they run first, every time) and its dictionary (tests/fuzz/xml.dict for
# the XML documents, osc.dict for OSC packets), and fails on a crash, a leak, any sanitizer report,
# an input taking more than 1 s, or more than 512 MiB of memory. Inputs the fuzzer finds go to FUZZ_DIR/corpus/<target>/ (kept between runs,
# never committed); an input that made a target fail is copied into the target's seed corpus as a
# regression case, to be committed with its fix.
#
# Prints one line per target: runs, runs per second, coverage (edges, features) and corpus size.
#
# Usage: run-fuzz.sh FUZZ_DIR SECONDS JOBS [target ...]
#   With --expect-failure the targets must fail (the fuzz pass's test of its planted fault); their
#   findings are not kept.
set -euo pipefail
cd "$(dirname "$0")/.."
expect_failure=0
if [ "${1:-}" = "--expect-failure" ]; then
  expect_failure=1
  shift
fi
fuzz_dir=$1
seconds=$2
jobs=$3
shift 3
root=$PWD
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/corpus/*/; do targets+=("$(basename "$f")"); done
fi

# The quarantine of freed memory is kept small: it counts in the process's memory, which is bounded.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:allocator_may_return_null=1:handle_abort=1:quarantine_size_mb=16:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp"

run_one() {  # target
  local target=$1 program work findings log seeds dict=() status=0
  local name=$target
  program=$fuzz_dir/bin/ktv_fuzz_$target
  if [ "$expect_failure" -eq 1 ]; then
    program=$fuzz_dir/bin/ktv_fuzz_planted_fault
    name=planted_fault
    rm -rf "$fuzz_dir/corpus/$name"
  fi
  rm -rf "$fuzz_dir/findings/$name"
  seeds=$root/tests/fuzz/corpus/$target
  work=$fuzz_dir/corpus/$name
  findings=$fuzz_dir/findings/$name
  log=$fuzz_dir/logs/$name.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  case $target in
    xml_documents | set_file | playlist_file | preload_file | keystone_file | io_mappings)
      dict=(-dict="$root/tests/fuzz/xml.dict") ;;
    osc_packet) dict=(-dict="$root/tests/fuzz/osc.dict") ;;
  esac
  # One input at a time in one process; libFuzzer's limits are the pass's own.
  "$program" "$work" "$seeds" "${dict[@]}" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 \
    -malloc_limit_mb=512 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$log" 2>&1 || status=$?
  local runs rate cov ft units
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  units=$(find "$work" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    printf '%-18s passed: %s runs, %s/s, coverage %s edges %s features, corpus %s\n' \
      "$target" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$units"
    return 0
  fi
  printf '%-18s FAILED (exit %s) after %s runs, see %s\n' "$target" "$status" "${runs:-?}" "$log"
  grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY:' "$log" | sed 's/^/    /' || true
  if [ "$expect_failure" -eq 0 ]; then
    for f in "$findings"/*; do
      [ -f "$f" ] || continue
      cp "$f" "$seeds/regression-$(basename "$f")"
      echo "    kept as a regression case: tests/fuzz/corpus/$target/regression-$(basename "$f")"
    done
  fi
  return 1
}
export -f run_one
export fuzz_dir seconds root expect_failure

start=$(date +%s)
failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || failed=1
elapsed=$(( $(date +%s) - start ))
if [ "$expect_failure" -eq 1 ]; then
  if [ "$failed" -eq 0 ]; then
    echo "The planted fault was not found: the fuzz pass would miss a removed bound"
    exit 1
  fi
  echo "The planted fault was found (${elapsed} s)"
  exit 0
fi
echo "Fuzz targets: ${#targets[@]}, ${seconds} s each, ${jobs} at a time: ${elapsed} s"
exit "$failed"
