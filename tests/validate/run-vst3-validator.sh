#!/bin/sh
# Runs Steinberg's VST 3 validator with all its tests (-e) on a bundle, with a home and a
# temporary folder of its own (the plug-in's logs go there), and passes when it reports no
# failed test. Prints the validator's result line; on a failure also the failing tests with
# their lines other than "Info:", or the end of its output when it gave no result.
#
#   run-vst3-validator.sh <bundle> <validator command...>
set -u
bundle=$(cd "$1" && pwd) || exit 1 # the validators name the module after the folder
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/Desktop"
output="$scratch/validator-output.txt"

HOME="$scratch" TMPDIR="$scratch" "$@" -e "$bundle" >"$output.raw" 2>&1
status=$?
tr -d '\r' <"$output.raw" >"$output" # the Windows validator ends its lines with CR LF
result=$(grep '^Result: ' "$output" | tail -n 1)

case "$status:$result" in
    "0:"*" 0 tests failed")
        echo "vst3 validator: $result"
        exit 0 ;;
    *:)
        echo "vst3 validator: exit status $status and no result; the end of its output:"
        tail -n 40 "$output" ;;
    *)
        echo "vst3 validator: exit status $status, $result"
        # A test's lines run from its "[Name]" line to "[Succeeded]" or "[XXXXXXX Failed]".
        awk '/^\[[^]]*\]$/ && !/^\[(Succeeded|XXXXXXX Failed)\]$/ { name = $0; lines = "" }
             !/^Info:/ && !/^\[/ && NF > 0 { lines = lines $0 "\n" }
             /^\[XXXXXXX Failed\]$/ { printf "%s\n%s%s\n", name, lines, $0 }' "$output" ;;
esac
exit 1
