#!/usr/bin/env bash
# Installs the page tests' npm packages from the committed lock file. playwright-core brings
# no browser of its own; the tests drive Debian's /usr/bin/chromium.
set -euo pipefail
cd "$(dirname "$0")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund
