#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

# The test page that speaks the page protocol goes beside the program, so the window shows
# the protocol at work (scale, tempo, port list, build badge) without the remote application.
program_folder=build/targets/Kestrune_artefacts/RelWithDebInfo/Standalone
rm -rf "$program_folder/WebApp"
cp -r tests/editor/fixture/WebApp "$program_folder/"
exec "$program_folder/Kestrune-Beta-1.1.4" "$@"
