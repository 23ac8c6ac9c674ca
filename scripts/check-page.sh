#!/usr/bin/env bash
# Checks the front panel's files as what they are: its script with ESLint (the version that
# transports/http/page/package-lock.json pins, installed there with npm ci) and its page with
# HTML Tidy. Any error or warning fails. Ends with "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/install-deps.sh "${KARVEN_PAGE_PACKAGES[@]}" || exit 1
source scripts/checks.sh
page=transports/http/page

# Prints what the command said only when it fails.
quiet() {
  local said
  said=$("$@" 2>&1) || { printf '%s\n' "$said" >&2; return 1; }
}
check "npm is there (Node.js with npm)" command -v npm
check "ESLint installs as pinned" quiet npm ci --prefix "$page" --no-audit --no-fund
check "the page's script passes ESLint" quiet npm run --prefix "$page" lint
# -errors: errors and warnings only, no cleaned-up copy; a warning is exit status 1, an error 2.
check "the page passes HTML Tidy" quiet tidy -quiet -errors "$page/panel.html"
check "the LAN page passes HTML Tidy" quiet tidy -quiet -errors "$page/lan.html"
finish
