#!/bin/bash
# Run inside the booted container (booted_system_test.sh) as root, once the system is up: what an
# administrator does with the packages, and what they must find. Writes its log to RESULTS/log
# and the number of failed checks to RESULTS/status.
#   checks_inside.sh RESULTS
set -u
results=$1
exec >"$results/log" 2>&1
export HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
export DEBIAN_FRONTEND=noninteractive
failures=0
trap 'echo "$failures" >"$results/status"' EXIT

step() { echo "--- $*"; }
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# wait_until SECONDS COMMAND...: true once the command succeeds, false when the time is up.
wait_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
state_of() { systemctl show -p ActiveState --value "$1"; }
is_state() { [ "$(state_of "$1")" = "$2" ]; }
main_pid() { systemctl show -p MainPID --value quenlow.service; }
user_of() { ps -o user= -p "$1" | tr -d ' '; }
listening() { ss -Hltn "sport = :4932" | grep -q .; }
ctl() { quenlowctl -s localhost --timeout 20 "$@"; }
journal_since() { journalctl --no-pager -o cat --since "@$1" "${@:2}"; }

entry="本社 ISP"

step "installing the packages with apt (the container has no network: every dependency is there)"
check "apt installs quenlow-server and quenlow-ctl" \
  apt-get install -y -q --no-install-recommends /root/debs/quenlow-server_*.deb /root/debs/quenlow-ctl_*.deb
check "the system user quenlow exists" getent passwd quenlow
check "quenlow.socket is enabled" systemctl is-enabled -q quenlow.socket
check "quenlow.socket is listening on port 4932" wait_until 10 listening
check "quenlow.service waits for the first connection" is_state quenlow.service inactive

step "the unit as shipped"
exposure=$(systemd-analyze security quenlow.service 2>/dev/null | sed -n 's/.*Overall exposure level for quenlow.service: \([0-9.]*\).*/\1/p')
echo "exposure: ${exposure:-unknown}"
check "the service's exposure is 2.0 or less" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'
for unit in quenlow.service quenlow.socket; do
  # systemctl shows each link in double quotes.
  for link in $(systemctl show -p Documentation --value "$unit" | tr -d '"'); do
    case $link in
      man:*)
        page=${link#man:}
        name=${page%(*}
        section=${page#*(}
        section=${section%)}
        check "$unit's $link resolves" test -e "/usr/share/man/man$section/$name.$section.gz"
        ;;
      file://*) check "$unit's $link resolves" test -f "${link#file://}" ;;
      *) fail "$unit has a Documentation= link of an unknown kind: $link" ;;
    esac
  done
done

step "the first connection starts the service as quenlow"
install -m 0640 -o root -g quenlow /usr/share/doc/quenlow-server/examples/phonebook.pbk \
  /etc/quenlow/phonebook.pbk
check "quenlowctl reaches the service" ctl probe
check "systemd started quenlow.service" wait_until 10 is_state quenlow.service active
pid=$(main_pid)
check "QuenlowS runs as the user quenlow (pid $pid)" test "$(user_of "$pid")" = quenlow
check "the entries of the simulated phonebook are listed" eval 'ctl entries | grep -q "$entry"'

step "a dial, a hang-up and their journal records"
since=$(date +%s)
check "the dial of $entry connects" eval 'printf "himitsu\n" | ctl dial -u yamada --password-stdin -- "$entry" >/dev/null'
check "the status says connected" ctl status -- "$entry"
check "the hang-up is answered" ctl hangup
check "the journal holds the dial's record, with the entry and the user" \
  eval 'journal_since "$since" -u quenlow.service | grep "id=0x4002000e" | grep -q "user=yamada"'
if journal_since "$since" -u quenlow.service | grep -q himitsu; then
  fail "the password is in the journal"
else
  pass "the password is not in the journal"
fi

step "the shared entry set by quenlow-admin reaches the service"
check "quenlow-admin share set" quenlow-admin share set "$entry"
hive=/var/lib/quenlow/machine.reg
check "the machine hive is root:quenlow 0640" test "$(stat -c '%U:%G %a' "$hive")" = "root:quenlow 640"
check "the service marks the entry as shared" eval 'ctl entries | grep -q "^\* $entry"'
check "systemd-tmpfiles has nothing to complain about" eval '! systemd-tmpfiles --create 2>&1 | grep -q .'
since=$(date +%s)
chmod 0600 "$hive"
check "an unreadable machine hive shares nothing" eval '! ctl entries | grep -q "^\*"'
check "and leaves a warning in the journal" \
  eval 'journal_since "$since" -u quenlow.service -p warning | grep -q "id=0x80020012"'
chmod 0640 "$hive"
check "readable again, the entry is shared again" eval 'ctl entries | grep -q "^\* $entry"'

step "reload"
check "a reload of a good configuration succeeds" systemctl reload quenlow.service
pid=$(main_pid)
since=$(date +%s)
printf 'this is not a setting\n' >/etc/quenlow/quenlow.conf
if systemctl reload quenlow.service 2>/dev/null; then
  fail "a reload of a damaged configuration is refused"
else
  pass "a reload of a damaged configuration is refused"
fi
check "the service serves on with its old settings" eval 'is_state quenlow.service active && [ "$(main_pid)" = "$pid" ] && ctl probe'
check "the reason is in the journal at warning priority or above" \
  eval 'journal_since "$since" -u quenlow.service -p warning | grep -q "quenlow.conf の 1 行目"'

step "a damaged configuration at start ends in failed, with no restarts"
since=$(date +%s)
systemctl restart quenlow.service 2>/dev/null
check "the unit is failed" wait_until 10 is_state quenlow.service failed
sleep 7  # longer than RestartSec=
check "and stays failed: no restart" eval 'is_state quenlow.service failed && [ "$(systemctl show -p NRestarts --value quenlow.service)" = 0 ]'
check "systemctl --failed lists it" eval 'systemctl --failed --plain --no-legend | grep -q quenlow.service'
check "the reason is in the journal at warning priority or above" \
  eval 'journal_since "$since" -u quenlow.service -p warning | grep -q "quenlow.conf の 1 行目"'
check "the exit status is 78" test "$(systemctl show -p ExecMainStatus --value quenlow.service)" = 78
rm -f /etc/quenlow/quenlow.conf
systemctl reset-failed quenlow.service
check "mended, the next connection starts it again" eval 'ctl probe && wait_until 10 is_state quenlow.service active'

step "a reload while the service is idle"
systemctl stop quenlow.service
check "stopping the service leaves the socket listening" eval 'is_state quenlow.socket active && listening'
check "try-reload-or-restart does nothing and succeeds" systemctl try-reload-or-restart quenlow.service
check "and the service stays idle" is_state quenlow.service inactive

step "a crash is restarted"
ctl probe >/dev/null
wait_until 10 is_state quenlow.service active
pid=$(main_pid)
[ "$pid" -gt 0 ] && kill -SEGV "$pid"
check "systemd starts it again" \
  wait_until 20 eval '[ "$(main_pid)" != "$pid" ] && [ "$(main_pid)" != 0 ] && is_state quenlow.service active'
check "one restart counted" test "$(systemctl show -p NRestarts --value quenlow.service)" = 1
check "it serves again" ctl probe

step "the socket restarted while the service runs"
pid=$(main_pid)
check "systemctl restart quenlow.socket succeeds" systemctl restart quenlow.socket
check "the service came back with it and serves" eval 'wait_until 10 listening && ctl probe'
systemctl reset-failed quenlow.service

step "a LAN address that is not up yet (FreeBind=)"
mkdir -p /etc/systemd/system/quenlow.socket.d
printf '[Socket]\nListenStream=\nListenStream=192.0.2.1:4932\n' \
  >/etc/systemd/system/quenlow.socket.d/lan.conf
systemctl daemon-reload
check "the socket binds an address no interface has" systemctl restart quenlow.socket
check "and is listening" eval 'ss -Hltn | grep -q "192.0.2.1:4932"'
rm -r /etc/systemd/system/quenlow.socket.d
systemctl daemon-reload
systemctl restart quenlow.socket
systemctl reset-failed quenlow.service

step "QUENLOW_EVENT_LOG in /etc/default/quenlow"
printf 'QUENLOW_EVENT_LOG=/var/log/quenlow/events.log\n' >>/etc/default/quenlow
systemctl stop quenlow.service
check "the service starts with it" eval 'ctl probe && wait_until 10 is_state quenlow.service active'
check "the records go to the file in /var/log/quenlow" \
  eval 'printf "x\n" | ctl dial -u anyone --password-stdin -- "Office ISP" >/dev/null; ctl hangup >/dev/null; grep -q "id=0x4002000e" /var/log/quenlow/events.log'
sed -i '/^QUENLOW_EVENT_LOG=/d' /etc/default/quenlow
systemctl restart quenlow.service
systemctl reset-failed quenlow.service

step "QuenlowS /UNINSTALL leaves the package's units alone"
output=$(QuenlowS /UNINSTALL 2>&1)
status=$?
echo "$output"
check "it refuses" test "$status" -ne 0
check "saying that the package installed the service" eval 'grep -q "パッケージ" <<<"$output"'
check "quenlow.socket is still enabled" systemctl is-enabled -q quenlow.socket

step "removing the package stops the daemon"
ctl probe >/dev/null
wait_until 10 is_state quenlow.service active
check "apt removes quenlow-server" apt-get remove -y -q quenlow-server
check "no QuenlowS runs any more" wait_until 10 eval '! pgrep -x QuenlowS >/dev/null'
check "nothing listens on port 4932" eval '! listening'
check "the state is still there after remove" test -d /var/lib/quenlow

step "purging forgets the state and the keys"
check "apt purges quenlow-server" apt-get purge -y -q quenlow-server
check "the state folder is gone" test ! -e /var/lib/quenlow
check "the log folder is gone" test ! -e /var/log/quenlow
check "/etc/default/quenlow is gone" test ! -e /etc/default/quenlow

echo "--- $failures failed"
