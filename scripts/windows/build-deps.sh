#!/usr/bin/env bash
# Cross-builds the libraries that Debian's JUCE expects from the system (libpng,
# libjpeg-turbo) and GoogleTest for 64-bit Windows with MinGW-w64, from Debian's own source
# packages. The result is installed into a cache folder keyed by the source versions and the
# compiler, so a rebuild (or another checkout) skips this step.
#
#   scripts/windows/build-deps.sh            prints the prefix that holds include/ and lib/
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
toolchain="$here/../../cmake/MinGW-w64-x86_64.cmake"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Source packages come from the Debian archive that apt already uses: its entries are
# repeated as deb-src once.
ensure_source_entries() {
    if apt-cache showsrc libpng1.6 >/dev/null 2>&1 && apt-cache showsrc libpng1.6 | grep -q '^Package:'; then
        return
    fi
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $SUDO tee /etc/apt/sources.list.d/kestrune-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | grep 'debian' | sed 's/^deb /deb-src /' |
            $SUDO tee /etc/apt/sources.list.d/kestrune-deb-src.list >/dev/null
    fi
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
}

ensure_source_entries

# The newest version of a source package that the archive really serves (a mirror may list
# a security update whose files it does not carry).
source_versions() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -Vr | uniq; }
png_versions="$(source_versions libpng1.6)"
jpeg_versions="$(source_versions libjpeg-turbo)"
png_version="$(echo "$png_versions" | head -1)"
jpeg_version="$(echo "$jpeg_versions" | head -1)"
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
compiler_version="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
recipe="$(sha256sum "$0" | cut -c1-12)"
key="recipe-${recipe}_png-${png_version}_jpeg-${jpeg_version}_gtest-${gtest_version}_gcc-${compiler_version}"
key="$(printf '%s' "$key" | tr -c 'A-Za-z0-9._+-' '_')"

cache_root="${KESTRUNE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrune/mingw-w64-deps}"
prefix="$cache_root/$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

cmake_cross() {
    local source="$1" build="$2"
    shift 2
    cmake -S "$source" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DKESTRUNE_WINDOWS_DEPS_DIR="$prefix" \
        "$@" >&2
    cmake --build "$build" -j"${KESTRUNE_JOBS:-4}" >&2
    cmake --install "$build" >&2
}

(
    cd "$work"
    # Fetch only; no build dependencies are installed for the host.
    fetch() {
        local package="$1" versions="$2" version
        for version in $versions; do
            apt-get source --download-only "$package=$version" >&2 && return 0
            rm -f "${package}_"*
        done
        return 1
    }
    fetch libpng1.6 "$png_versions"
    fetch libjpeg-turbo "$jpeg_versions"
    for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >&2; done
)

png_source="$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)"
jpeg_source="$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)"

# libpng finds zlib from libz-mingw-w64-dev inside the cross root.
cmake_cross "$png_source" "$work/png-build" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON

cmake_cross "$jpeg_source" "$work/jpeg-build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF
# JUCE reads libjpeg's internal declarations as well (JPEG_INTERNALS).
cp "$jpeg_source/jpegint.h" "$prefix/include/"
# On Windows libjpeg's "boolean" is unsigned char, the type the Windows headers (rpcndr.h)
# give it, and jconfig.h leaves it out once rpcndr.h has been read. JUCE includes jpeglib.h
# inside a namespace of its own after the Windows headers and names that namespace's boolean,
# so the typedef is kept always: declaring the same type again is allowed, and the library
# keeps the boolean it was compiled with.
sed -i 's|^#ifndef __RPCNDR_H__ .*$|#if 1 /* always: the same type as in rpcndr.h */|' "$prefix/include/jconfig.h"
grep -q 'always: the same type as in rpcndr.h' "$prefix/include/jconfig.h"

# GoogleTest from Debian's googletest package.
cmake_cross /usr/src/googletest "$work/gtest-build" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

touch "$prefix/.complete"
echo "$prefix"
