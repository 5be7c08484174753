#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: apt-get skips what is there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsodium-dev libgtest-dev libgmock-dev
  fonts-ipafont-gothic fontconfig
  clang libclang-rt-14-dev
  libsdbus-c++-dev libsystemd-dev dbus python3-dbusmock network-manager ppp iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
