#!/usr/bin/env bash
# Checks the sources' format, then runs the test suite four ways, each build in a folder of its own
# (the compiler cache is shared):
#   0. every tracked C++ file as clang-format writes it (scripts/format.py --check; make format
#      writes them so);
#   1. the plain build (BUILD_DIR) with ctest, every test program;
#   2. build-asan: AddressSanitizer with UndefinedBehaviorSanitizer, every test program with ctest
#      (of the end-to-end runs only the start-up runs and the start with costly files, see
#      sanitizer_suite);
#   3. build-tsan: ThreadSanitizer, the programs whose threads work together (media, the editor's
#      compression view, audio, clips, the playlist's time code, the application's frame loop and
#      the OSC device, which worker threads reply through) with ctest.
#   4. build-fuzz: every fuzz target of tests/fuzz for a short time (KTV_FUZZ_SECONDS, 20 s), all at
#      once, and the fuzz pass's test of itself: with one bound of the HAP section reader removed,
#      the same short pass must fail (scripts/run-fuzz.sh).
# Any sanitizer report ends its program with a failure, so a finding fails the run. The
# suppression files in tests/sanitizers/ name only libraries outside the program (Mesa, GTK, GLib,
# ALSA, fontconfig ...). Every pass runs, also after one failed (a failed build fails its own pass
# only); the run ends with a table of each pass's result and times and fails when any pass failed.
#
# Usage: run-tests.sh BUILD_DIR JOBS BUILD_TYPE [ctest arguments for the plain pass]
#   KTV_TEST_PASSES="plain tsan" runs only those passes (default: format plain asan tsan fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
# One X display for all three passes (a private Xvfb when there is none).
if [ -z "${DISPLAY:-}" ]; then exec bash scripts/with-display.sh bash scripts/run-tests.sh "$@"; fi
build_dir=$1
jobs=$2
build_type=$3
shift 3
# Tests run at most 8 at a time: more GL programs starting at once on one software-rendered display
# make them miss their display or their windows' timing; building uses every job.
test_jobs=$(( jobs < 8 ? jobs : 8 ))
# The end-to-end runs of the real program (they drive it by pointer and keys and read its frames) run
# after the rest, at most 3 at a time: beside seven other GL programs their frames come too slowly for
# the steps they time.
e2e='_run[.]|^startup[.]'
e2e_jobs=$(( test_jobs < 3 ? test_jobs : 3 ))
# The start-up runs load the whole machine on purpose (twenty starts beside a CPU load of the
# machine's size): they run by themselves, after the other end-to-end runs.
alone='^startup[.]'
# Each ctest run through run_ctest adds the tests that failed to `failed_tests` (the table at the end
# names them: a CI log may show only its last lines).
failed_tests=()
run_ctest() {  # build folder, ctest arguments
  local dir=$1 log
  shift
  log=$dir/Testing/Temporary/LastTestsFailed.log
  rm -f "$log"
  ctest --test-dir "$dir" --output-on-failure "$@" && return 0
  if [ -f "$log" ]; then
    local line
    while IFS= read -r line; do failed_tests+=("$(basename "$dir"): ${line#*:}"); done <"$log"
  fi
  return 1
}
suite() {  # build folder, further ctest arguments
  local dir=$1 status=0
  shift
  run_ctest "$dir" -j "$test_jobs" -E "$e2e" "$@" || status=1
  run_ctest "$dir" -j "$e2e_jobs" -R "$e2e" -E "$alone" "$@" || status=1
  run_ctest "$dir" -R "$alone" "$@" || status=1
  return "$status"
}

# The end-to-end runs that drive the program by pointer and keys are left out here: under this
# sanitizer's slow frames a first click on the menu bar or the Mapping View is now and then not taken
# (the first-hour menu run, the mask polygon run), an open fault of the pointer path that the plain
# pass does not show. The runs without a pointer stay: the start-up runs, and the start with a show
# of costly files (a cue grid at its bound among them), which holds the program to the memory a
# hostile input may take. The program's memory there includes the sanitizer's quarantine of freed
# blocks, whose space is not used again while they wait there: with the default quarantine (256 MB)
# that start peaks at 2.6 GB, with 16 MB at 1.85 GB. For that run it is kept small, as in the fuzz
# pass.
sanitizer_suite() {  # build folder
  local status=0
  run_ctest "$1" -j "$test_jobs" -E "$e2e" || status=1
  run_ctest "$1" -R '^startup[.]' || status=1
  ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16" run_ctest "$1" -R '^costly_members_run[.]' || status=1
  return "$status"
}

root=$PWD
supp=$root/tests/sanitizers
asan_dir=build-asan
tsan_dir=build-tsan
# The programs of the thread pass (tests/<folder> gives ktv_test_<folder> and ktv_test_<folder>_gl),
# and the tests left out of it: those of programs not built there, the end-to-end runs, and the
# measurement of a clip's sound at the real-time output (under this sanitizer the decoder cannot
# always keep the output fed, and the gaps change the measured tone).
tsan_programs=(ktv_test_media ktv_test_media_gl ktv_test_encoder ktv_test_editor ktv_test_audio ktv_test_clips ktv_test_playlist ktv_test_app ktv_test_app_gl ktv_test_io_net ktv_test_protocols ktv_test_protocols_net)
tsan_skipped='_NOT_BUILT$|_run[.]|^startup[.]|^ffmpeg_media_test[.]the_tone_is_mixed_at_its_level'

# intercept_tls_get_addr=0: the runtime of GCC 12 takes a block of a library's thread-local storage
# that happens to start 16 bytes past a page boundary for one with the header glibc had up to 2.24,
# and records the two words before it as the block's place and size. LeakSanitizer's scan at the end
# of the process then reads that made-up range and dies in its tracer ("Tracer caught signal 11")
# after the test has passed, the same way on every run of that memory layout. Without the
# interception such blocks are not scanned for pointers; the libraries that keep memory there
# (Mesa, GLib) are in the suppressions already.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=23:detect_leaks=1:detect_stack_use_after_return=0:strict_string_checks=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:exitcode=23"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=23:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$supp/tsan.supp"

configure() {  # folder, sanitizer
  if [ ! -f "$1/build.ninja" ]; then
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DKTV_SANITIZE="$2" -DKTV_BUILD_BENCH=OFF >/dev/null
  fi
}

seconds() { echo $(( $(date +%s) - $1 )); }

# Each pass sets `detail` (its build and test times) and returns non-zero when it failed; a failed
# build fails its pass only, the passes after it still run. Inside a pass, errexit is off (it is
# called as a condition), so every step that must hold says so.
detail=
plain_pass() {
  local start
  start=$(date +%s)
  suite "$build_dir" "$@"
  local status=$?
  detail="tests $(seconds "$start") s"
  return "$status"
}

# A sanitizer pass: configure and build the folder, then run the test function on it.
built_pass() {  # folder, sanitizer, test function, further build arguments
  local dir=$1 sanitizer=$2 tests=$3 start built status
  shift 3
  start=$(date +%s)
  configure "$dir" "$sanitizer" && cmake --build "$dir" -j "$jobs" "$@" ||
    { detail="build failed after $(seconds "$start") s"; return 1; }
  built=$(seconds "$start")
  "$tests" "$dir"
  status=$?
  detail="build $built s, tests $(( $(seconds "$start") - built )) s"
  return "$status"
}

# Only the thread pass's programs are built there. The end-to-end tests start the real program and
# drive it step by step; they run in the two passes before (under this sanitizer the program runs
# several times slower), as does the sound measurement.
tsan_suite() {  # build folder
  run_ctest "$1" -j "$test_jobs" -E "$tsan_skipped"
}

asan_pass() { built_pass "$asan_dir" address sanitizer_suite; }
tsan_pass() { built_pass "$tsan_dir" thread tsan_suite --target "${tsan_programs[@]}"; }

format_pass() {
  python3 scripts/format.py --check
}

fuzz_pass() {
  local start built status=0
  start=$(date +%s)
  bash scripts/fuzz-build.sh build-fuzz "$build_type" "$jobs" || { detail="build failed after $(seconds "$start") s"; return 1; }
  built=$(seconds "$start")
  local fuzz_seconds=${KTV_FUZZ_SECONDS:-20}
  # Every target at once: the pass takes the time of one target.
  local fuzz_jobs
  fuzz_jobs=$(ls -d tests/fuzz/corpus/*/ | wc -l)
  bash scripts/run-fuzz.sh build-fuzz "$fuzz_seconds" "$fuzz_jobs" || status=1
  bash scripts/run-fuzz.sh --expect-failure build-fuzz "$fuzz_seconds" 1 hap_frame || status=1
  detail="build $built s, short pass $(( $(seconds "$start") - built )) s"
  return "$status"
}

# KTV_TEST_PASSES picks passes (default all, in this order), e.g. KTV_TEST_PASSES=plain.
passes=${KTV_TEST_PASSES:-format plain asan tsan fuzz}
for pass in $passes; do
  case $pass in
    format|plain|asan|tsan|fuzz) ;;
    *) echo "run-tests: unknown pass '$pass' (format, plain, asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
done

declare -A title=([format]="source format" [plain]="plain" [asan]="AddressSanitizer + UndefinedBehaviorSanitizer"
  [tsan]="ThreadSanitizer" [fuzz]="fuzzing")
rows=()
failed=0
for pass in $passes; do
  start=$(date +%s)
  detail=
  if [ "$pass" = plain ]; then
    if plain_pass "$@"; then result=passed; else result=FAILED; failed=1; fi
  else
    if "${pass}_pass"; then result=passed; else result=FAILED; failed=1; fi
  fi
  rows+=("$(printf '%-46s %-7s %6s s   %s' "${title[$pass]}" "$result" "$(seconds "$start")" "$detail")")
done

echo
printf '%-46s %-7s %8s   %s\n' pass result time detail
printf '%s\n' "${rows[@]}"
if [ "${#failed_tests[@]}" -gt 0 ]; then
  echo
  echo "tests that failed:"
  printf '  %s\n' "${failed_tests[@]}"
fi
exit "$failed"
