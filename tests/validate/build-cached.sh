#!/bin/sh
# Builds one validator program once per source, compiler and flags, into a cache folder
# outside the build tree, and links it into the build tree. A later build tree (another
# checkout, a fresh clone, the Windows tree of the next run) finds it there and builds
# nothing. The key covers the listed folders' contents, this script, and the key text (the
# compiler and flags); the sub-build itself stays in the build tree.
#
#   build-cached.sh <name> <key text> <build folder> <target> <product path in the build folder>
#                   <link> [<folder or file hashed into the key>...] -- <CMake configure arguments...>
#   KESTRUNE_VALIDATOR_CACHE overrides the cache folder (~/.cache/kestrune/validators).
set -eu
name=$1 keyText=$2 build=$3 target=$4 product=$5 link=$6
shift 6

hashed=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    hashed="$hashed
$(cd "$1" 2>/dev/null && find . -name .git -prune -o \( -type f -o -type l \) -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum ||
      sha256sum <"$1")"
    shift
done
[ "$#" -gt 0 ] && shift # the "--"

key=$(printf '%s\n%s\n%s\n' "$(sha256sum <"$0")" "$keyText" "$hashed" | sha256sum | cut -c1-16)
cacheRoot="${KESTRUNE_VALIDATOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrune/validators}"
entry="$cacheRoot/$name-$key"
cached="$entry/$(basename "$product")"
mkdir -p "$cacheRoot"

# One build per key at a time, machine-wide: the others wait for it and take its result.
(
    flock 9
    if [ ! -x "$cached" ]; then
        echo "$name: not in $cacheRoot (key $key); building it"
        mkdir -p "$build"
        cmake -S "$(dirname "$0")/$name" -B "$build" "$@" >"$build/configure.log" 2>&1 ||
            { cat "$build/configure.log"; exit 1; }
        cmake --build "$build" --target "$target"
        rm -rf "$entry.partial"
        mkdir -p "$entry.partial"
        cp "$build/$product" "$entry.partial/"
        printf '%s\n' "$keyText" >"$entry.partial/key.txt"
        rm -rf "$entry"
        mv "$entry.partial" "$entry"
    fi
) 9>"$entry.lock"

mkdir -p "$(dirname "$link")"
ln -sfn "$cached" "$link"
