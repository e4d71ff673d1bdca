#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize and
# runs every one of them there. Any sanitizer report fails the test that caused it.
#
# Only what the tests need is built (no benchmarks, no program, no help documents), at -O1
# and with line tables only for debug information (-g1: a report still names file and line
# of every frame): the run has to stay short on a small machine. The libraries are unity
# builds.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$top/build-sanitize"
jobs=${KARVEL_JOBS:-$(nproc)}

"$top/tools/ensure-packages.sh"

flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
source "$top/tools/compiler-cache.sh"
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_UNITY_BUILD=ON \
    -DKARVEL_TEST_TIMEOUT_SCALE=3 -DKARVEL_TEST_SLOWDOWN="${KARVEL_TEST_SLOWDOWN:-3}" \
    -DCMAKE_C_FLAGS_SANITIZE="$flags" -DCMAKE_CXX_FLAGS_SANITIZE="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined" \
    "${compiler_launcher[@]}" >/dev/null

# karvel-tests is every test executable; the simulator and the rendered pictures come with them.
# The picture renderer runs during the build; what it leaks at exit is not under test.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$out" -j"$jobs" --target karvel-tests

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Instrumented code runs several times slower: the bounds the tests keep in time stretch with it.
export KARVEL_TEST_SLOWDOWN="${KARVEL_TEST_SLOWDOWN:-3}"
export LSAN_OPTIONS="suppressions=$top/tools/sanitize.supp:print_suppressions=0"
tests_per_cpu=2
most_test_jobs=8
source "$top/tools/test-jobs.sh"
cd "$out"
ctest --output-on-failure -j"$test_jobs" "$@"
