#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, host, page and end-to-end tests through
# ctest, then the sanitizer runs (ThreadSanitizer stress, ASan/UBSan fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

if [ -x tests/stress/run-sanitized.sh ]; then
    tests/stress/run-sanitized.sh
fi

cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
