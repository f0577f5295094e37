#!/usr/bin/env bash
# Builds and runs the sanitized programs and tests, and fails on any report:
#   - under ThreadSanitizer: processor_stress (two threads on one processor, default 20 s),
#     then every test labelled "threads" (tests/CMakeLists.txt), the VST3 host on the SDK's
#     interfaces (vst3_sdk_host) among them;
#   - under AddressSanitizer + UndefinedBehaviorSanitizer (clang): processor_fuzz (libFuzzer,
#     default 60 s), then vst3_state_fuzz (saved states through the VST3 module's setState,
#     JUCE's wrapper included) for as long, then the whole unit suite through ctest.
# Left out of both: tests labelled "display" (WebKitGTK and GTK on Xvfb, whose own leaks and
# uninstrumented code would bury ours), "page" (node and Chromium run the page scripts; no
# code of ours is sanitized there), "ardour" and "validate" (programs built without the
# sanitizer load the module) and "replaces_malloc" (it puts its own malloc in place of the
# sanitizer's).
# Each sanitizer gets its own build folder (the whole tree is built with it; the first run
# compiles JUCE once, later runs come from ccache).
#
#   tests/stress/run-sanitized.sh [stress-seconds] [fuzz-seconds]
#   KESTRUNE_TSAN_BUILD_DIR, KESTRUNE_FUZZ_BUILD_DIR override the build folders.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
stressSeconds="${1:-20}"
fuzzSeconds="${2:-60}"
tsanDir="${KESTRUNE_TSAN_BUILD_DIR:-$root/build-tsan}"
fuzzDir="${KESTRUNE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
unsanitized='^(display|page|ardour|validate|replaces_malloc)$'
jobs="$(nproc)"

echo "== ThreadSanitizer stress, ${stressSeconds} s"
cmake -S "$root" -B "$tsanDir" -G Ninja -DKESTRUNE_SANITIZER=thread > /dev/null
ninja -C "$tsanDir" processor_stress
# Any report makes the program exit with 66 at the end.
export TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$tsanDir/tests/processor_stress" "$stressSeconds"

echo "== ThreadSanitizer: the tests that use threads"
ninja -C "$tsanDir" processor_tests shared_tests webbridge_tests editor_tests kestrune_sdk_host_tests
ctest --test-dir "$tsanDir" -L '^threads$' -LE "$unsanitized" --output-on-failure -j"$jobs" --timeout 600

echo "== AddressSanitizer + UndefinedBehaviorSanitizer fuzzing, ${fuzzSeconds} s"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzzDir" -G Ninja -DKESTRUNE_SANITIZER=address \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
# Builds a fuzz target and runs it for the set time from its seeds, with a corpus of its own.
# libFuzzer exits non-zero on a crash, a sanitizer report, a leak or a slow input.
fuzz() { # target seed-folder
    ninja -C "$fuzzDir" "$1"
    mkdir -p "$fuzzDir/$1-corpus"
    UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
        "$fuzzDir/tests/$1" -max_total_time="$fuzzSeconds" -max_len=20000 -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$fuzzDir/$1-" -print_final_stats=1 "$fuzzDir/$1-corpus" "$root/tests/fuzz/$2" 2>&1 \
        | tail -n 60 # libFuzzer reports every new input; the end holds the verdict and the stats
}
fuzz processor_fuzz seeds
fuzz vst3_state_fuzz state-seeds

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the unit suite"
ninja -C "$fuzzDir"
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$fuzzDir" -LE "$unsanitized" --output-on-failure -j"$jobs" --timeout 600

echo "== Sanitized runs reported nothing"
