#!/usr/bin/env bash
# Installs everything Kestrune needs to build, run and test on Debian 12.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libwebkit2gtk-4.1-dev libgtk-3-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgtest-dev
    clang libclang-rt-14-dev
    xvfb xauth x11-utils xdotool imagemagick
    ardour
    ladspa-sdk  # <ladspa.h>, for building pluginval (tests/validate)
    chromium locales
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

# Node.js usually comes with the machine; Debian's own is the fallback.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
