#!/usr/bin/env bash
# Configures (once) and builds the fuzz build: the engine and the fuzz targets of tests/fuzz with
# clang, libFuzzer's coverage, AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of its
# own. The programs, test programs and benchmarks are not built there; the compiler cache is shared.
#
# Usage: fuzz-build.sh FUZZ_DIR BUILD_TYPE JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_dir=$1
build_type=$2
jobs=$3
if [ ! -f "$fuzz_dir/build.ninja" ]; then
  cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKTV_SANITIZE=fuzzer -DKTV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$fuzz_dir" -j "$jobs" --target ktv_fuzz_targets
