#!/usr/bin/env bash
# Configures and builds the whole tree (plug-in, program, tests) into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Compile results are shared between checkouts in different folders: paths below the
# checkout are made relative, and the working folder stays out of the cache key.
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
