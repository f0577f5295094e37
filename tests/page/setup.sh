#!/usr/bin/env bash
# Installs the page tests' npm packages from the committed lock file. playwright-core brings
# no browser of its own; the tests drive Debian's /usr/bin/chromium. ctest runs this as the
# page tests' fixture, so it returns at once when the installed packages match the lock file.
set -euo pipefail
cd "$(dirname "$0")"
# Build trees of one checkout share this folder: one installation at a time (a lock on the
# folder itself), and the others then find it done.
exec 9<.
flock 9
stamp=node_modules/.installed-package-lock.json
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
    exit 0
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund
cp package-lock.json "$stamp"
