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
# Each sanitizer gets its own build folder, which builds only what its runs use (the target
# kestrune_suite, tests/CMakeLists.txt, picks the test programs by the same labels); the first
# run compiles JUCE once, later runs come from ccache.
#
#   tests/stress/run-sanitized.sh [stress-seconds] [fuzz-seconds]
#   KESTRUNE_TSAN_BUILD_DIR, KESTRUNE_FUZZ_BUILD_DIR override the build folders.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
stressSeconds="${1:-20}"
fuzzSeconds="${2:-60}"
tsanDir="${KESTRUNE_TSAN_BUILD_DIR:-$root/build-tsan}"
fuzzDir="${KESTRUNE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
unsanitizedLabels="display;page;ardour;validate;replaces_malloc"
unsanitized="^(${unsanitizedLabels//;/|})\$"
jobs="$(nproc)"
start=$(date +%s)
stage() { echo "== $1 (at $(( $(date +%s) - start )) s)"; }

stage "ThreadSanitizer stress, ${stressSeconds} s"
cmake -S "$root" -B "$tsanDir" -G Ninja -DKESTRUNE_SANITIZER=thread \
    -DKESTRUNE_SUITE_LABEL=threads "-DKESTRUNE_SUITE_SKIP_LABELS=$unsanitizedLabels" > /dev/null
ninja -C "$tsanDir" processor_stress
# Any report makes the program exit with 66 at the end.
export TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$tsanDir/tests/processor_stress" "$stressSeconds"

stage "ThreadSanitizer: the tests that use threads"
ninja -C "$tsanDir" kestrune_suite
ctest --test-dir "$tsanDir" -L '^threads$' -LE "$unsanitized" --output-on-failure -j"$jobs" --timeout 600

stage "AddressSanitizer + UndefinedBehaviorSanitizer fuzzing, ${fuzzSeconds} s"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzzDir" -G Ninja -DKESTRUNE_SANITIZER=address \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    "-DKESTRUNE_SUITE_SKIP_LABELS=$unsanitizedLabels" > /dev/null
# Runs a built fuzz target for the set time from its seeds, with a corpus of its own.
# libFuzzer exits non-zero on a crash, a sanitizer report, a leak or a slow input.
fuzz() { # target seed-folder
    mkdir -p "$fuzzDir/$1-corpus"
    UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
        "$fuzzDir/tests/$1" -max_total_time="$fuzzSeconds" -max_len=20000 -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$fuzzDir/$1-" -print_final_stats=1 "$fuzzDir/$1-corpus" "$root/tests/fuzz/$2" 2>&1 \
        | tail -n 60 # libFuzzer reports every new input; the end holds the verdict and the stats
}
ninja -C "$fuzzDir" processor_fuzz vst3_state_fuzz
# A fuzzer keeps one core busy; the unit suite's programs build on the others meanwhile.
suiteLog="$fuzzDir/kestrune_suite-build.log"
ninja -C "$fuzzDir" -j"$(( jobs > 1 ? jobs - 1 : 1 ))" kestrune_suite > "$suiteLog" 2>&1 &
suiteBuild=$!
trap 'kill "$suiteBuild" 2>/dev/null || true' EXIT
fuzz processor_fuzz seeds
fuzz vst3_state_fuzz state-seeds

stage "AddressSanitizer + UndefinedBehaviorSanitizer: the unit suite"
wait "$suiteBuild" || { cat "$suiteLog"; exit 1; }
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$fuzzDir" -LE "$unsanitized" --output-on-failure -j"$jobs" --timeout 600

stage "Sanitized runs reported nothing"
