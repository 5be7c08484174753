#!/usr/bin/env bash
# Runs QuenlowS on this machine with the bundled sample phonebook, then QuenlowC against it when a
# display is available, or a whole dial shown in the terminal with quenlowctl when there is none.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-run}

find_program() { find "$build" -type f -name "$1" -perm -u+x -print -quit; }
service_bin=$(find_program QuenlowS)
client_bin=$(find_program QuenlowC)
ctl_bin=$(find_program quenlowctl)
[ -n "$service_bin" ] || { echo "QuenlowS が $build にありません。先にビルドしてください。" >&2; exit 1; }

demo_root=$(mktemp -d /tmp/quenlow-demo.XXXXXX)
export QUENLOW_ROOT=$demo_root
export QUENLOW_PHONEBOOK=$PWD/samples/phonebook.pbk
export QUENLOW_EVENT_LOG=$demo_root/events.log
export QUENLOW_PORT=${QUENLOW_PORT:-4932}
# The demo keeps the client's settings apart from the user's own.
export XDG_CONFIG_HOME=$demo_root/config
export XDG_DATA_HOME=$demo_root/data
mkdir -p "$demo_root/var/lib/quenlow" "$XDG_CONFIG_HOME/quenlow"
cp samples/machine.reg "$demo_root/var/lib/quenlow/machine.reg"
cat > "$XDG_CONFIG_HOME/quenlow/user.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrrindaleSoftware\QuenlowClient]
"ServerName"="LOCALHOST"
"DefaultEntry"="本社 ISP"

[HKEY_CURRENT_USER\Software\OrrindaleSoftware\QuenlowClient\本社 ISP]
"UserName"="yamada"
"Password"="himitsu"
REG

"$service_bin" &
service_pid=$!
cleanup() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  rm -rf "$demo_root"
}
trap cleanup EXIT

for _ in $(seq 100); do
  grep -q 'id=0x00020001' "$QUENLOW_EVENT_LOG" 2>/dev/null && break
  if grep -q 'type=error' "$QUENLOW_EVENT_LOG" 2>/dev/null; then
    echo "QuenlowS を開始できませんでした:" >&2; cat "$QUENLOW_EVENT_LOG" >&2; exit 1
  fi
  sleep 0.1
done
echo "QuenlowS がポート $QUENLOW_PORT で待ち受けています (電話帳: $QUENLOW_PHONEBOOK)。"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -n "$client_bin" ]; then
  echo "QuenlowC を起動します。ウィンドウを閉じると終了します。"
  "$client_bin"
elif [ -n "$ctl_bin" ]; then
  echo "表示装置がないため、quenlowctl でダイヤルの流れを表示します。"
  "$ctl_bin" probe
  "$ctl_bin" entries
  "$ctl_bin" dial
  "$ctl_bin" status || true
  "$ctl_bin" hangup
  "$ctl_bin" status || true
else
  echo "クライアントがビルドされていません。Ctrl-C で終了します。イベント記録: $QUENLOW_EVENT_LOG"
  wait "$service_pid"
fi
