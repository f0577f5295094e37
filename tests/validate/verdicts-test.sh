#!/bin/sh
# The verdicts of run-vst3-validator.sh and run-pluginval.sh on canned validator outputs: only
# a clean report passes; a failed test, a crash or a timeout fails and shows the validator's
# own failing lines.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

# A stand-in validator that prints <output> (printf escapes) and exits with <status>.
fake() { # <name> <status> <output>
    printf "$3" >"$work/$1.out"
    printf '#!/bin/sh\ncat "%s"\nexit %s\n' "$work/$1.out" "$2" >"$work/$1"
    chmod +x "$work/$1"
}

# Runs <runner> with the stand-in and expects <status> and each of <lines> (one a line; "-"
# for none) among the lines it prints.
check() { # <case> <status> <lines> <runner> <arguments...>
    name=$1 expected=$2 lines=$3
    shift 3
    out=$("$@" 2>&1)
    status=$?
    missing=$(printf '%s\n' "$lines" | grep -vxF -- - | while IFS= read -r line; do
                  printf '%s\n' "$out" | grep -qxF -- "$line" || printf '%s\n' "$line"
              done)
    if [ "$status" -ne "$expected" ] || [ -n "$missing" ]; then
        printf 'FAIL %s: status %s (expected %s), lines missing: %s; output:\n%s\n' \
            "$name" "$status" "$expected" "${missing:-none}" "$out"
        failures=$((failures + 1))
    else
        echo "ok $name"
    fi
}

vst3() { check "$1" "$2" "$3" "$here/run-vst3-validator.sh" / "$work/$1"; }
fake vst3-passed 0 '[Scan Programs]\nInfo:  one program\n[Succeeded]\n----\nResult: 537 tests passed, 0 tests failed\n----\n'
vst3 vst3-passed 0 "vst3 validator: Result: 537 tests passed, 0 tests failed"
fake vst3-passed-crlf 0 '[Scan Programs]\r\n[Succeeded]\r\nResult: 537 tests passed, 0 tests failed\r\n'
vst3 vst3-passed-crlf 0 "vst3 validator: Result: 537 tests passed, 0 tests failed"
fake vst3-failed 255 '[Scan Units]\n[Succeeded]\n\n[Scan Programs]\nInfo:  "Factory Presets" (1 programs).\nERROR: Programlist 000->Program 000: has no name!!!\n[XXXXXXX Failed]\n\n[Terminate/Initialize]\n[Succeeded]\nResult: 536 tests passed, 1 tests failed\n'
vst3 vst3-failed 1 "[Scan Programs]
ERROR: Programlist 000->Program 000: has no name!!!"
fake vst3-crashed 139 '* Loading module...\nSegmentation fault in the module\n'
vst3 vst3-crashed 1 "Segmentation fault in the module"
fake vst3-failures-with-status-0 0 'Result: 527 tests passed, 10 tests failed\n'
vst3 vst3-failures-with-status-0 1 -

pluginval() { check "$1" "$2" "$3" "$here/run-pluginval.sh" "$work/$1" / 0x1234; }
fake pluginval-passed 0 'Starting tests in: pluginval / Open plugin (cold)...\nCompleted tests in pluginval / Open plugin (cold)\nINFO: "Plugin state restoration" is disabled.\nSUCCESS\n'
pluginval pluginval-passed 0 "pluginval: 1 tests passed, 0 failed, 1 skipped as disabled (exit status 0)"
fake pluginval-failed 1 'Starting tests in: pluginval / Editor stress...\nCompleted tests in pluginval / Editor stress\nStarting tests in: pluginval / Plugin state restoration...\n!!! Test 3 failed: Next Chord not restored on setStateInformation\n\nFAILED!!  1 test failed, out of a total of 6\n\nFAILURE\n'
pluginval pluginval-failed 1 "!!! Test 3 failed: Next Chord not restored on setStateInformation"
fake pluginval-timed-out 1 'Starting tests in: pluginval / Editor stress...\n*** FAILED: Timeout after 5 min\n'
pluginval pluginval-timed-out 1 "*** FAILED: Timeout after 5 min"
fake pluginval-no-verdict 0 'Starting tests in: pluginval / Editor stress...\n'
pluginval pluginval-no-verdict 1 -

[ "$failures" -eq 0 ]
