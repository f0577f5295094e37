#!/usr/bin/env bash
# Checks the two Windows deliverables in a build folder: 64-bit Windows files (PE32+), the
# VST3 module exports GetPluginFactory, and neither imports a MinGW runtime DLL.
#
#   scripts/windows/check-deliverables.sh build-windows
set -euo pipefail

build="${1:-build-windows}"
artefacts="$build/targets/Kestrune_artefacts/Release"
module="$artefacts/VST3/Kestrune-Beta-1.1.4.vst3/Contents/x86_64-win/Kestrune-Beta-1.1.4.vst3"
program="$artefacts/Standalone/Kestrune-Beta-1.1.4.exe"

status=0
fail() { echo "check-deliverables: $*" >&2; status=1; }

for file in "$module" "$program"; do
    if [ ! -f "$file" ]; then
        fail "missing $file"
        continue
    fi
    header="$(x86_64-w64-mingw32-objdump -p "$file")"
    grep -q "file format pei-x86-64" <<<"$header" || fail "$file is not PE32+ (x86-64)"
    grep -Eq '^Magic\s+020b' <<<"$header" || fail "$file has no PE32+ optional header"
    imports="$(sed -n 's/^\s*DLL Name: //p' <<<"$header")"
    if echo "$imports" | grep -Eiq '^(libgcc|libstdc\+\+|libwinpthread|libpng|libjpeg|zlib)'; then
        fail "$file needs MinGW DLLs: $(echo "$imports" | tr '\n' ' ')"
    fi
done

if [ -f "$module" ]; then
    exports="$(x86_64-w64-mingw32-objdump -p "$module")"
    grep -Eq '\]\s+GetPluginFactory$' <<<"$exports" || fail "$module does not export GetPluginFactory"
fi

[ "$status" -eq 0 ] && echo "check-deliverables: both deliverables are PE32+ with no MinGW DLL imports"
exit "$status"
