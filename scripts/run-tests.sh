#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, host, page and end-to-end tests through
# ctest (which also installs the page tests' npm packages), then the sanitizer runs
# (ThreadSanitizer stress, ASan/UBSan fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
tests/stress/run-sanitized.sh

cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
