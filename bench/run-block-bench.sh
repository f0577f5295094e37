#!/usr/bin/env bash
# Counts what one audio block costs on the plug-in side of the VST3 wrapper, for Kestrune
# and for a bare plug-in with the same settings and six parameters:
#   - instructions per block inside JuceVST3Component::process (callgrind, deterministic);
#   - heap allocations (malloc, calloc, realloc) made inside it, per 1000 blocks;
#   - system calls made by the block thread (strace), per 1000 blocks.
# Phases: "steady" (nothing moves) and "automation" ("Scale Root" moved every 100th block),
# each over 2000 blocks after 200 blocks of warm-up, at 48 kHz with 512-sample blocks.
#
#   bench/run-block-bench.sh            (builds into build-bench/ first)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${KESTRUNE_BENCH_BUILD_DIR:-$root/build-bench}"
warmUp=200
blocks=2000

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BUILD_TESTS=OFF \
    -DKESTRUNE_BUILD_BENCH=ON > /dev/null
cmake --build "$dir" --target kestrune_block_bench -- -j"${KESTRUNE_BENCH_JOBS:-4}" > /dev/null

bench="$dir/bench/kestrune_block_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The plug-ins log into this scratch profile and share memory only with this run.
export HOME="$work" USERPROFILE="$work" TEMP="$work"
mkdir -p "$work/Desktop"

bundle_of() { find "$dir/targets" "$dir/bench" -name "$1" -type d -path '*VST3*' | head -n 1; }
kestrune="$(bundle_of 'Kestrune-Beta-1.1.4.vst3')"
bare="$(bundle_of 'Kestrune-Bare.vst3')"

measure() { # name bundle
    local name="$1" bundle="$2"
    # Collection is toggled at the host's entry (the thunk of IAudioProcessor::process) only:
    # a pattern that also matched the functions process calls would toggle it off inside them.
    (cd "$work" && rm -f callgrind.out.* && unshare -m sh -c "mount -t tmpfs tmpfs /dev/shm && \
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*thunk to juce::JuceVST3Component::process(*' \
        --separate-threads=yes --compress-strings=no --compress-pos=no '$bench' '$bundle' $warmUp $blocks" > /dev/null 2>&1)
    (cd "$work" && unshare -m sh -c "mount -t tmpfs tmpfs /dev/shm && \
        strace -f -qq -o '$work/strace-$name' '$bench' '$bundle' $warmUp $blocks" > /dev/null 2>&1)
    for phase in steady automation; do
        local dump
        # The block thread is the program's first thread; the plug-in's writer is not counted.
        dump="$(grep -l "^desc: Trigger: Client Request: $phase" "$work"/callgrind.out.*-01 | head -n 1)"
        python3 - "$dump" "$work/strace-$name" "$phase" "$blocks" "$name" <<'PY'
import re, sys
dump, trace, phase, blocks, name = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
instructions = 0
heap = 0
callee = None
for line in open(dump):
    if line.startswith("summary:") or line.startswith("totals:"):
        instructions = int(line.split()[1])
    elif line.startswith("cfn="):
        callee = line[4:].strip()
    elif line.startswith("calls=") and callee is not None:
        if re.fullmatch(r"(malloc|calloc|realloc)", callee.split("'")[0]):
            heap += int(line.split("=")[1].split()[0])
        callee = None
# System calls of the thread that wrote the phase markers, between them.
lines = open(trace).read().splitlines()
tid, inside, calls = None, False, 0
for line in lines:
    parts = line.split(None, 1)
    if len(parts) < 2:
        continue
    pid, rest = parts
    if f'"@@bench {phase} begin' in rest:
        tid, inside = pid, True
        continue
    if inside and pid == tid:
        if f'"@@bench {phase} end' in rest:
            break
        if not rest.startswith("<...") and not rest.startswith("+++") and not rest.startswith("---"):
            calls += 1
print(f"{name:9} {phase:10} instructions/block {instructions / blocks:9.0f}   "
      f"allocations/1000 blocks {heap * 1000 / blocks:7.0f}   system calls/1000 blocks {calls * 1000 / blocks:6.0f}")
PY
    done
}

measure bare "$bare"
measure kestrune "$kestrune"
