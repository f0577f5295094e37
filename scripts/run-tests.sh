#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, host, page and end-to-end tests through
# ctest (which also installs the page tests' npm packages), then the sanitizer runs
# (ThreadSanitizer stress, ASan/UBSan fuzzing), then the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

tests/stress/run-sanitized.sh

(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# The Windows deliverables, cross-built with MinGW-w64 and tested under Wine.
scripts/run-windows-tests.sh
