#!/usr/bin/env bash
# The packages as an administrator meets them: a Debian 12 system booted with systemd as PID 1
# (systemd-nspawn -b on a root file system made by mmdebstrap), the packages installed there with
# apt, and checks_inside.sh run inside it as root once the system is up (the user, socket
# activation, a dial and its journal record, the shared entry, a damaged configuration, reload,
# restart, removal and purge). The container has a private network: nothing in it leaves it.
#   tests/booted_system/booted_system_test.sh PACKAGE_DIR
# PACKAGE_DIR holds the built .deb files (tests/packaging/packaging_test.sh builds them).
# The root file system is made from this machine's own apt sources and kept in
# $QUENLOW_TEST_CACHE (default /var/cache/quenlow-tests) for the next run. Without root,
# systemd-nspawn or mmdebstrap it says so and skips (exit 77), except under CI=true, where it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package_dir=$(cd "${1:?usage: $0 PACKAGE_DIR}" && pwd)
cache_dir=${QUENLOW_TEST_CACHE:-/var/cache/quenlow-tests}
started=$(date +%s)

cannot_run() {
  echo "The booted-system test cannot run here: $*" >&2
  if [ "${CI:-}" = true ]; then exit 1; fi
  echo "Skipped (outside CI)." >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || cannot_run "it needs root (systemd-nspawn boots a container)"
command -v systemd-nspawn >/dev/null ||
  cannot_run "systemd-nspawn is missing (Debian package systemd-container; scripts/install-deps.sh --tests)"
command -v mmdebstrap >/dev/null ||
  cannot_run "mmdebstrap is missing (scripts/install-deps.sh --tests)"

debs=()
for package in quenlow-server quenlow-ctl; do
  deb=$(compgen -G "$package_dir/${package}_*.deb" | head -1 || true)
  [ -n "$deb" ] || { echo "no $package package in $package_dir" >&2; exit 1; }
  debs+=("$deb")
done

# --- the root file system ------------------------------------------------------------------
# What the packages depend on is installed when the root file system is made, so that apt in the
# container, which has no network, finds every dependency already there. The first of each set
# of alternatives is taken, without its version.
dependencies() {
  for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed -e 's/|.*//' -e 's/(.*)//' -e 's/[[:space:]]//g' |
    grep -v -e '^$' -e '^quenlow-' | sort -u
}
# systemd-sysv makes systemd PID 1; iproute2 and procps are what an administrator looks with.
include=$(printf '%s\n' systemd systemd-sysv dbus iproute2 procps $(dependencies) | sort -u | paste -sd, -)
sources=()
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$list" ] && sources+=("$list")
done
[ "${#sources[@]}" -gt 0 ] || cannot_run "this machine has no apt sources to make the root file system from"
key=$( (echo "bookworm minbase $include"; cat "${sources[@]}") | sha256sum | cut -c1-16)
rootfs_tar=$cache_dir/bookworm-$key.tar
mkdir -p "$cache_dir"
if [ ! -s "$rootfs_tar" ]; then
  echo "--- making the root file system ($include)"
  # mmdebstrap writes a tarball when the name ends in .tar; the name becomes the cache's only
  # once it is whole.
  partial=$cache_dir/bookworm-$key.partial.tar
  rm -rf "$cache_dir"/bookworm-*.partial.tar
  # The mirrors are this machine's own sources, given as files.
  if ! mmdebstrap --quiet --variant=minbase --include="$include" \
    --aptopt='Acquire::Languages "none"' bookworm "$partial" "${sources[@]}"; then
    rm -rf "$partial"
    echo "FAILED: mmdebstrap could not make the root file system" >&2
    exit 1
  fi
  mv "$partial" "$rootfs_tar"
  echo "root file system made in $(($(date +%s) - started)) s"
else
  echo "--- the root file system from $rootfs_tar"
fi

work=$(mktemp -d /tmp/quenlow-booted.XXXXXX)
nspawn_pid=
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
results=$work/results
mkdir -p "$root" "$results"
tar -xf "$rootfs_tar" -C "$root"

# What the administrator brings: the packages and the checks, run by a unit once the system is
# up, which powers the container off when they end.
mkdir -p "$root/root/debs"
cp "${debs[@]}" "$root/root/debs/"
cp "$here/checks_inside.sh" "$root/root/checks_inside.sh"
cat >"$root/etc/systemd/system/quenlow-checks.service" <<'UNIT'
[Unit]
Description=Quenlow's checks on a booted system
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/bin/bash /root/checks_inside.sh /results
ExecStopPost=/bin/systemctl poweroff --no-block
TimeoutStartSec=15min
UNIT
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -s ../quenlow-checks.service "$root/etc/systemd/system/multi-user.target.wants/quenlow-checks.service"
# No login prompt on the console the test does not use.
ln -sf /dev/null "$root/etc/systemd/system/console-getty.service"
# What an installed system has and mmdebstrap does not write: the host's name, and localhost.
echo quenlow-gateway >"$root/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tquenlow-gateway\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
  >"$root/etc/hosts"

echo "--- booting the container"
boot_started=$(date +%s)
timeout --kill-after=10 20m systemd-nspawn --quiet --directory="$root" --boot --register=no \
  --keep-unit --private-network --machine="quenlow-test-$$" --bind="$results:/results" \
  --console=read-only >"$work/console.log" 2>&1 &
nspawn_pid=$!
wait "$nspawn_pid" || true
nspawn_pid=
echo "the container ran for $(($(date +%s) - boot_started)) s"

if [ -s "$results/log" ]; then
  cat "$results/log"
else
  echo "the checks left no log; the container's console said:" >&2
  tail -50 "$work/console.log" >&2
fi
status=$(cat "$results/status" 2>/dev/null || echo "none")
echo "booted-system test: $(($(date +%s) - started)) s in all"
if [ "$status" != 0 ]; then
  if [ "$status" = none ]; then
    echo "FAILED: the checks did not finish (the container did not boot, or they hung)" >&2
    tail -30 "$work/console.log" >&2
  else
    echo "FAILED: $status of the checks on the booted system failed" >&2
  fi
  exit 1
fi
echo "all checks on the booted system passed"
