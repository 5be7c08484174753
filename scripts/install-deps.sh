#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: apt-get skips what is there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsodium-dev libgtest-dev libgmock-dev nlohmann-json3-dev
  fonts-ipafont-gothic fontconfig
  clang libclang-rt-14-dev
  libsdbus-c++-dev libsystemd-dev dbus python3-dbusmock network-manager ppp iproute2
)
# The Cockpit page's browser test: Cockpit, Debian's chromium, and npm for its driver (kept when a Node.js with npm is already there).
packages+=(cockpit-ws cockpit-bridge cockpit-system chromium); command -v npm >/dev/null || packages+=(nodejs npm)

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
