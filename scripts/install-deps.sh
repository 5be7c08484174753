#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: apt-get skips what is there.
#   scripts/install-deps.sh           what building and running needs (scripts/run.sh)
#   scripts/install-deps.sh --tests   that and what only the tests need (scripts/test.sh)
set -euo pipefail

# Building, the manual pages (scdoc), the icons (rsvg-convert), and running QuenlowC.
build_and_run=(
  cmake g++ make pkg-config ninja-build systemd scdoc librsvg2-bin
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsodium-dev libssl-dev nlohmann-json3-dev libsdbus-c++-dev libsystemd-dev
  fonts-ipafont-gothic fontconfig
)
# The tests: GoogleTest, a display, a window manager, keys typed through XTEST and a tray for the
# windows, the fuzzers, a NetworkManager on a mock bus (and a notification server on one), the
# packaging checks (the package build, lintian, the validators of the desktop entry and the
# AppStream metadata, man), journal files made with their trusted fields for quenlow-admin's
# journal reading (systemd-journal-remote), a Debian system booted in a container for the
# packages (systemd-nspawn, mmdebstrap), and the compiler cache the plain build shares with the
# package build (ccache).
tests_only=(
  libgtest-dev libgmock-dev
  xvfb xauth openbox x11-utils xdotool trayer
  clang libclang-rt-14-dev
  dbus python3-dbusmock network-manager ppp iproute2
  dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream man-db python3
  systemd-container mmdebstrap ccache systemd-journal-remote
  cockpit-ws cockpit-bridge cockpit-system chromium
)
# The Cockpit page's browser test drives chromium through an npm package; a Node.js that brings
# its own npm is kept.
command -v npm >/dev/null || tests_only+=(nodejs npm)

packages=("${build_and_run[@]}")
case ${1:-} in
  --tests) packages+=("${tests_only[@]}") ;;
  "") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  # The tests start NetworkManager themselves, inside namespaces. Installing the package must not
  # start it for this machine, where it could take over the networking: service starts are
  # refused while apt runs, and the unit is masked when it was not installed before.
  installing_nm=false
  [[ " ${missing[*]} " == *" network-manager "* ]] && installing_nm=true
  policy=/usr/sbin/policy-rc.d
  added_policy=false
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    added_policy=true
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  if $added_policy; then "${sudo_cmd[@]}" rm -f "$policy"; fi
  if $installing_nm && command -v systemctl >/dev/null; then
    "${sudo_cmd[@]}" systemctl mask NetworkManager.service >/dev/null 2>&1 || true
  fi
fi
