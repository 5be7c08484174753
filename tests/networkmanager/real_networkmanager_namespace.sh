#!/bin/bash
# Runs a real NetworkManager for the tests, inside the private mount and network namespaces that
# the caller created with: unshare --mount --net --propagation private bash THIS_SCRIPT SCRATCH
#
# Inside: a tmpfs over /run, a read-only sysfs of this network namespace (NetworkManager then
# works without udev), the scratch directory over /var/lib/NetworkManager, and veth pairs whose
# far ends NetworkManager leaves alone. Nothing here can reach another namespace's network.
# NetworkManager talks to the test's private bus ($DBUS_SYSTEM_BUS_ADDRESS) and keeps its
# profiles, state and configuration in SCRATCH.
set -euo pipefail

scratch=$1

mount -t tmpfs tmpfs /run
mount -t sysfs -o ro sysfs /sys
mkdir -p "$scratch/var-lib"
mount --bind "$scratch/var-lib" /var/lib/NetworkManager

ip link set lo up
# nmq0: the static ethernet profile; nmq1: PPPoE; nmq2: ethernet with 802.1X.
for n in 0 1 2; do
  ip link add "nmq$n" type veth peer name "nmq${n}peer"
  ip link set "nmq${n}peer" up
done

mkdir -p "$scratch/conf.d" "$scratch/system-conf.d"
cat > "$scratch/NetworkManager.conf" <<CONF
[main]
plugins=keyfile
dns=none
rc-manager=unmanaged
hostname-mode=none
auth-polkit=false
no-auto-default=*

[keyfile]
path=$scratch/profiles
unmanaged-devices=interface-name:nmq*peer

[connectivity]
enabled=false

[logging]
level=DEBUG
CONF

exec /usr/sbin/NetworkManager --debug \
  --config="$scratch/NetworkManager.conf" \
  --config-dir="$scratch/conf.d" \
  --system-config-dir="$scratch/system-conf.d" \
  --intern-config="$scratch/NetworkManager-intern.conf" \
  --state-file="$scratch/NetworkManager.state"
