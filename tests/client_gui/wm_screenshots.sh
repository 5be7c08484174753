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

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
DISPLAY="$display" openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

status=0
for scale in 1 2; do
  out="$build_dir/screenshots-wm-x$scale"
  rm -rf "$out"
  DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale QUENLOW_SCREENSHOT_DIR="$out" \
    "$tests" --gtest_filter='WindowScreenshotTest.*:Boxes/MessageBoxTest.*:StatusPaneTest.*' \
    || status=1
  echo "scale $scale: $out"
done
exit $status
