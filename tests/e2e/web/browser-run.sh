#!/usr/bin/env bash
# The page's tests in a real browser: playwright-core at the version package-lock.json pins
# (it never downloads a browser of its own), driving Debian's chromium headless against the site
# in build/web/site and the native program in build/ci. Settings: SCHNITT_SITE, SCHNITT_NATIVE,
# SCHNITT_CHROMIUM.
set -euo pipefail
cd "$(dirname "$0")"

command -v chromium >/dev/null || [ -n "${SCHNITT_CHROMIUM:-}" ] ||
  { echo "browser tests: no chromium on PATH (tools/setup.sh web installs it)" >&2; exit 1; }

# Only the lock's versions, and no browser download whatever a package's scripts would do.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --ignore-scripts

node --test --test-concurrency=1 browser_test.mjs
