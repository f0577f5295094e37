#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
exec build/targets/Kestrune_artefacts/RelWithDebInfo/Standalone/Kestrune-Beta-1.1.4 "$@"
