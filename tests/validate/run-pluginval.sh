#!/bin/sh
# Runs pluginval on a bundle with a fixed random seed, with a home and a temporary folder of its
# own (the plug-in's logs and pluginval's settings go there), and passes when pluginval reports
# no failure. Prints the seed and how many tests passed and failed; on a failure also each
# failing test with its "!!!" lines, or the end of the output when it gave no verdict.
#
#   run-pluginval.sh <pluginval> <bundle> <seed> [pluginval options...]
#   KESTRUNE_PLUGINVAL_SEED=<seed> runs with another seed.
set -u
pluginval=$1
bundle=$(cd "$2" && pwd) || exit 1 # the validators name the module after the folder
seed=${KESTRUNE_PLUGINVAL_SEED:-$3}
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/Desktop"
output="$scratch/pluginval-output.txt"

echo "pluginval: random seed $seed (KESTRUNE_PLUGINVAL_SEED=<seed> runs another)"
# A test fails after this long without output: generous, for a busy machine.
HOME="$scratch" TMPDIR="$scratch" "$pluginval" "$@" --random-seed "$seed" --timeout-ms 300000 \
    --validate "$bundle" >"$output" 2>&1
status=$?

started=$(grep -c '^Starting tests in: ' "$output")
failed=$(grep -c '^FAILED!! ' "$output")
disabled=$(grep -c '^INFO: ".*" is disabled\.$' "$output")
echo "pluginval: $((started - failed)) tests passed, $failed failed, $disabled skipped as disabled (exit status $status)"

if [ "$status" -eq 0 ] && [ "$failed" -eq 0 ] && grep -q '^SUCCESS$' "$output"; then
    exit 0
fi
if [ "$failed" -eq 0 ]; then
    echo "pluginval: no verdict; the end of its output:"
    tail -n 40 "$output"
else
    # A test's lines run from its "Starting tests in:" line to its "FAILED!!" line.
    awk '/^Starting tests in: / { name = $0; lines = "" }
         /^!!! / { lines = lines $0 "\n" }
         /^FAILED!! / { printf "%s\n%s%s\n", name, lines, $0 }' "$output"
fi
exit 1
