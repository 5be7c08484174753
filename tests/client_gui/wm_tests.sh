#!/usr/bin/env bash
# QuenlowC's windows as a person meets them: on a display of their own (Xvfb, 1280x800) with a
# window manager (openbox), keys typed through XTEST (xdotool), a tray (trayer) and a desktop
# notification server (python3-dbusmock) on a private session bus where a test asks for them.
#   tests/client_gui/wm_tests.sh WM_TEST_PROGRAM
# One display serves the whole group; each test runs in a process of its own, as Qt decides once
# per process whether there is a tray. Exit 77 (skipped) when a tool is missing, except under
# CI=true, where that fails.
set -euo pipefail
program=${1:?usage: $0 WM_TEST_PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/client_gui/wm_session.sh
source "$here/wm_session.sh"

missing=()
for tool in Xvfb openbox xprop xdotool trayer dbus-daemon; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || missing+=("python3-dbusmock")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "missing: ${missing[*]} (scripts/install-deps.sh --tests installs them)" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

start_wm_session 1280x800
export QT_QPA_PLATFORM=xcb
# A session bus of the group's own, without service activation: the user's would give the tests
# its tray and notifications, and an installed notification server would start by itself.
cat >"$wm_session_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$wm_session_dir/bus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --nofork --config-file="$wm_session_dir/bus.conf" >"$wm_session_dir/bus.log" 2>&1 &
wm_session_pids+=($!)
wm_session_wait 100 test -S "$wm_session_dir/bus.sock" || { echo "dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$wm_session_dir/bus.sock"

status=0
mapfile -t tests < <("$program" --gtest_list_tests | awk '
  /^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
for test in "${tests[@]}"; do
  timeout 120 "$program" --gtest_filter="$test" || status=1
done
exit $status
