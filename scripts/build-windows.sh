#!/usr/bin/env bash
# Cross-builds the Windows deliverables (VST3 module and standalone program) and the Windows
# test programs with MinGW-w64 into ./build-windows, then checks that both deliverables are
# 64-bit Windows files that need no MinGW DLL.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/windows/install-deps.sh
deps_prefix="$(scripts/windows/build-deps.sh)"

# The project's copy of choc when there is one (beside the checkout on the project's machines);
# otherwise CMake fetches the pinned upstream commit.
choc_args=()
for candidate in "${KESTRUNE_CHOC_DIR:-}" "$(dirname "$PWD")/shared/third_party/choc" /work/shared/third_party/choc; do
    if [ -n "$candidate" ] && [ -f "$candidate/choc/gui/choc_WebView.h" ]; then
        choc_args=(-DKESTRUNE_CHOC_DIR="$candidate")
        break
    fi
done

cmake -S . -B build-windows -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/MinGW-w64-x86_64.cmake" \
    -DKESTRUNE_WINDOWS_DEPS_DIR="$deps_prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine-run.sh" \
    "${choc_args[@]}"
cmake --build build-windows -j"${KESTRUNE_JOBS:-$(nproc)}"

scripts/windows/check-deliverables.sh build-windows
