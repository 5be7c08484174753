#!/usr/bin/env bash
# Pictures of QuenlowC's windows on a real X display with a window manager (Xvfb, 1280x800, and
# openbox), at scale 1 and 2, for people to review: frames, stacking, and that nothing runs off
# the screen (the tests check that too).
#   tests/client_gui/wm_screenshots.sh BUILD_DIR
# writes BUILD_DIR/screenshots-wm-x1 and BUILD_DIR/screenshots-wm-x2.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
tests="$build_dir/tests/client_gui/client_gui_tests"
[ -x "$tests" ] || { echo "$tests is not built" >&2; exit 1; }
# shellcheck source=tests/client_gui/wm_session.sh
source "$(cd "$(dirname "$0")" && pwd)/wm_session.sh"
start_wm_session 1280x800

status=0
for scale in 1 2; do
  out="$build_dir/screenshots-wm-x$scale"
  rm -rf "$out"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale QUENLOW_SCREENSHOT_DIR="$out" \
    "$tests" --gtest_filter='WindowScreenshotTest.*:Boxes/MessageBoxTest.*:StatusPaneTest.*' \
    || status=1
  echo "scale $scale: $out"
done
exit $status
