#!/usr/bin/env bash
# The style checks CI runs: clang-format in check mode on every C++ file in git, bash's syntax
# check on every shell script, and clang-tidy
# (the checks of .clang-tidy: bugprone, performance) on the project's own sources in the given
# build's compile database. Any finding fails the run.
#   bash scripts/check-style.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?the build folder whose compile_commands.json clang-tidy reads}

echo "=== clang-format ==="
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "=== shell syntax ==="
# A script that does not parse fails only when CI reaches the broken line, late in a long run.
git ls-files -z '*.sh' | xargs -0 -n1 bash -n

echo "=== clang-tidy ==="
# The program sources only: tests and generated files (Qt's moc) are not held to it.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
  "^$(pwd)/(common|platform|service|client|bench)/.*\.cpp$" >"$log" 2>&1 || true
if grep -E '(warning|error): ' "$log" | grep -v 'warnings generated' >/dev/null; then
  grep -E -A3 '(warning|error): ' "$log" | grep -v 'warnings generated'
  echo "clang-tidy has findings (above)." >&2
  exit 1
fi
echo "clang-tidy: no findings"
