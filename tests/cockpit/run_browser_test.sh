#!/usr/bin/env bash
# Runs the Cockpit page's browser test (browser_test.mjs): installs its npm packages from
# package-lock.json into the build folder (npm ci, only when the lock file changed), then drives
# Debian's chromium against cockpit-ws and the built QuenlowS, quenlowctl and quenlow-admin.
#   run_browser_test.sh SOURCE_DIR WORK_DIR QUENLOWS QUENLOWCTL QUENLOW_ADMIN
# Without chromium or Cockpit it skips (exit 77) with a message, except under CI=true, where a
# missing tool is a failure: CI installs them (scripts/install-deps.sh --tests).
set -euo pipefail
source_dir=$1 work_dir=$2
export QUENLOWS=$3 QUENLOWCTL=$4 QUENLOW_ADMIN=$5
export CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
export COCKPIT_WS=${COCKPIT_WS:-/usr/lib/cockpit/cockpit-ws}

missing=()
[ -x "$CHROMIUM" ] || missing+=("chromium ($CHROMIUM)")
[ -x "$COCKPIT_WS" ] || missing+=("cockpit-ws ($COCKPIT_WS)")
command -v cockpit-bridge >/dev/null || missing+=(cockpit-bridge)
[ -d /usr/share/cockpit/users ] || missing+=(cockpit-system)
command -v node >/dev/null || missing+=(node)
command -v npm >/dev/null || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "The Cockpit browser test needs ${missing[*]}: scripts/install-deps.sh --tests installs them." >&2
  if [ "${CI:-}" = true ]; then exit 1; fi
  echo "Skipped (outside CI)." >&2
  exit 77
fi

npm_dir=$work_dir/npm
mkdir -p "$npm_dir"
if ! cmp -s "$source_dir/tests/cockpit/package-lock.json" "$npm_dir/package-lock.json" ||
  [ ! -d "$npm_dir/node_modules/puppeteer-core" ]; then
  cp "$source_dir/tests/cockpit/package.json" "$source_dir/tests/cockpit/package-lock.json" "$npm_dir/"
  # puppeteer-core never fetches a browser; the test names Debian's chromium.
  if ! (cd "$npm_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts); then
    rm -f "$npm_dir/package-lock.json"  # tried again next time
    echo "npm ci failed: the browser test's driver (puppeteer-core) could not be installed." >&2
    exit 1
  fi
fi
# Next to its node_modules, so that its imports resolve.
cp "$source_dir/tests/cockpit/browser_test.mjs" "$npm_dir/"
export QUENLOW_SOURCE_DIR=$source_dir
export QUENLOW_SHOTS=$work_dir/screenshots
exec node "$npm_dir/browser_test.mjs"
