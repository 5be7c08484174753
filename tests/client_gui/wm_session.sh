# A display of the tests' own with a window manager, for scripts that source this file:
#   start_wm_session 1280x800
# starts Xvfb on a free display (it picks the number itself) and openbox on it, waits until
# openbox manages the screen (bounded), and exports DISPLAY; both end when the script exits.
# Needs Xvfb (xvfb), openbox and xprop (x11-utils).

wm_session_pids=()
wm_session_dir=

stop_wm_session() {
  local pid
  for pid in "${wm_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${wm_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wm_session_pids=()
  [ -n "$wm_session_dir" ] && rm -rf "$wm_session_dir"
  wm_session_dir=
}

# Runs "$@" until it succeeds, every 50 ms, at most $1 tenths of a second; false after that.
wm_session_wait() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths * 2; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

start_wm_session() {
  local size=$1
  wm_session_dir=$(mktemp -d)
  trap stop_wm_session EXIT
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$wm_session_dir/display" \
    >"$wm_session_dir/xvfb.log" 2>&1 &
  wm_session_pids+=($!)
  if ! wm_session_wait 100 test -s "$wm_session_dir/display"; then
    echo "Xvfb did not start:" >&2
    cat "$wm_session_dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$wm_session_dir/display")"
  export DISPLAY
  openbox --sm-disable >"$wm_session_dir/openbox.log" 2>&1 &
  wm_session_pids+=($!)
  # openbox names itself on the root window once it manages the screen.
  if ! wm_session_wait 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
    echo "openbox did not start:" >&2
    cat "$wm_session_dir/openbox.log" >&2
    return 1
  fi
}
