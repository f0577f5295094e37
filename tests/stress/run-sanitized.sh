#!/usr/bin/env bash
# Builds and runs the two sanitized programs for a bounded time and fails on any report:
#   - processor_stress under ThreadSanitizer (two threads on one processor), default 20 s,
#     and the background writer's ring filled from three audio threads;
#   - processor_fuzz under AddressSanitizer + UndefinedBehaviorSanitizer (libFuzzer, clang),
#     default 60 s, then vst3_state_fuzz (saved states through the VST3 module's setState,
#     JUCE's wrapper included) for as long.
# Each gets its own build folder (the whole tree is built with the sanitizer; the first
# run compiles JUCE once, later runs come from ccache).
#
#   tests/stress/run-sanitized.sh [stress-seconds] [fuzz-seconds]
#   KESTRUNE_TSAN_BUILD_DIR, KESTRUNE_FUZZ_BUILD_DIR override the build folders.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
stressSeconds="${1:-20}"
fuzzSeconds="${2:-60}"
tsanDir="${KESTRUNE_TSAN_BUILD_DIR:-$root/build-tsan}"
fuzzDir="${KESTRUNE_FUZZ_BUILD_DIR:-$root/build-fuzz}"

echo "== ThreadSanitizer stress, ${stressSeconds} s"
cmake -S "$root" -B "$tsanDir" -G Ninja -DKESTRUNE_SANITIZER=thread > /dev/null
ninja -C "$tsanDir" processor_stress shared_tests
# Any report makes the program exit with 66 at the end.
TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "$tsanDir/tests/processor_stress" "$stressSeconds"
TSAN_OPTIONS="exitcode=66 ${TSAN_OPTIONS:-}" "$tsanDir/tests/shared_tests" --gtest_filter='BackgroundWriter.*'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer fuzzing, ${fuzzSeconds} s"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzzDir" -G Ninja -DKESTRUNE_SANITIZER=address \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
ninja -C "$fuzzDir" processor_fuzz
corpus="$fuzzDir/fuzz-corpus"
mkdir -p "$corpus"
# libFuzzer exits non-zero on a crash, a sanitizer report, a leak or a slow input.
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    "$fuzzDir/tests/processor_fuzz" -max_total_time="$fuzzSeconds" -max_len=20000 -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$fuzzDir/" -print_final_stats=1 "$corpus" "$root/tests/fuzz/seeds" 2>&1 \
    | tail -n 60 # libFuzzer reports every new input; the end holds the verdict and the stats

ninja -C "$fuzzDir" vst3_state_fuzz
stateCorpus="$fuzzDir/vst3-state-corpus"
mkdir -p "$stateCorpus"
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    "$fuzzDir/tests/vst3_state_fuzz" -max_total_time="$fuzzSeconds" -max_len=20000 -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$fuzzDir/vst3-state-" -print_final_stats=1 "$stateCorpus" "$root/tests/fuzz/state-seeds" 2>&1 \
    | tail -n 60

echo "== Sanitized runs reported nothing"
