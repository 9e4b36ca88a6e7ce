#!/usr/bin/env bash
# The page's speed in headless Chromium (bench/web-page.mjs says what it measures), then the
# site's size: the site built by `make web` (build/web/site, or SCHNITT_SITE).
#
#   bash bench/web-page.sh [rounds]
#   SCHNITT_SITE_BEFORE=DIR bash bench/web-page.sh [rounds]   (an earlier site beside it)
set -euo pipefail
cd "$(dirname "$0")/.."
site=${SCHNITT_SITE:-build/web/site}
[ -f "$site/schnitt.wasm" ] || { echo "web-page: no site in $site (make web builds it)" >&2; exit 2; }
# playwright-core at the tests' pinned version, installed beside them.
[ -d tests/e2e/web/node_modules/playwright-core ] ||
  (cd tests/e2e/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'); $(chromium --version 2>/dev/null | head -n 1)"
SCHNITT_SITE=$site SCHNITT_SITE_BEFORE=${SCHNITT_SITE_BEFORE:-} node bench/web-page.mjs "${1:-30}"
# The native exploring frame beside it, where the benchmarks are built (SCHNITT_BENCH names them).
native=${SCHNITT_BENCH:-build/ci/bench/schnitt_bench}
if [ -x "$native" ]; then
  "$native" --benchmark_filter='^BM_ExploreFrame$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^BM_ExploreFrame_(median|mean)'
fi
bash bench/web-size.sh "$site"
if [ -n "${SCHNITT_SITE_BEFORE:-}" ]; then
  echo "Before ($SCHNITT_SITE_BEFORE):"
  bash bench/web-size.sh "$SCHNITT_SITE_BEFORE"
fi
