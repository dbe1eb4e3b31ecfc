#!/usr/bin/env bash
# Runs the explorer's browser tests (node --test, playwright-core driving
# Debian's chromium headless). Exits 77 (skipped) when chromium, node or the
# test packages (npm ci in tests/web, done by scripts/install-test-deps.sh) are
# missing, so a plain build stays green.
set -euo pipefail
cd "$(dirname "$0")/../tests/web"
chromium=${QXR_CHROMIUM:-/usr/bin/chromium}
if ! command -v node >/dev/null || [ ! -x "$chromium" ]; then
  echo "skipped: node or chromium not installed (bash scripts/install-test-deps.sh)"
  exit 77
fi
if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
  echo "skipped: tests/web packages not installed (npm ci in tests/web)"
  exit 77
fi
exec node --test --test-concurrency=1 explorer.test.mjs runs.test.mjs online.test.mjs busy.test.mjs configuration.test.mjs
