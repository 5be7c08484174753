#!/usr/bin/env bash
# What a user installs: `cmake --install` into an empty folder, compared with the expected tree;
# the Debian packages built from debian/ and checked by lintian; their contents unpacked into a
# temporary root, where the packaged QuenlowS serves the packaged quenlowctl; the units, the
# desktop entry, the AppStream metadata, the icons and every manual page checked by the tools a
# distribution checks them with.
#   tests/packaging/packaging_test.sh BUILD_DIR [PACKAGE_DIR]
# BUILD_DIR is a configured and built tree (the DESTDIR install reads it); the packages are built
# from a copy of the sources into PACKAGE_DIR (default build-packages), which is emptied first.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=$(cd "${1:?usage: $0 BUILD_DIR [PACKAGE_DIR]}" && pwd)
package_dir=${2:-build-packages}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
step() { echo "--- $*"; }

work=$(mktemp -d /tmp/quenlow-packaging.XXXXXX)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

expected_listing() { cat tests/packaging/install-listing.txt; }

# --- cmake --install into an empty folder ----------------------------------------------------
step "DESTDIR install of $build_dir"
destdir=$work/destdir
DESTDIR=$destdir cmake --install "$build_dir" --prefix /usr >/dev/null
# Folders are left out: what matters is each file and whether it may be run.
(cd "$destdir" && find . -type f -printf '%M %P\n' | LC_ALL=C sort) >"$work/installed.txt"
if ! diff -u <(expected_listing) "$work/installed.txt"; then
  fail "the installed files differ from tests/packaging/install-listing.txt (above: - expected, + installed)"
fi

# --- the packages --------------------------------------------------------------------------
step "dpkg-buildpackage"
rm -rf "$package_dir"
mkdir -p "$package_dir/src"
package_dir=$(cd "$package_dir" && pwd)
# The files git knows and the new ones it does not ignore: what a clean clone would hold, with
# the changes not yet committed.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -cf - -T - | tar -xf - -C "$package_dir/src"
started=$(date +%s)
# Through ccache where it is installed: scripts/test.sh sets it up so that the objects of its plain
# build, compiled with the same flags, serve this build too.
ccache_path=
[ -d /usr/lib/ccache ] && ccache_path=/usr/lib/ccache:
ccache_count() { ccache --print-stats 2>/dev/null | awk -v k="$1" '$1 == k { print $2 }'; }
hits_before=$(ccache_count local_storage_hit || true)
misses_before=$(ccache_count local_storage_miss || true)
if ! (cd "$package_dir/src" && PATH="$ccache_path$PATH" \
  DEB_BUILD_OPTIONS="parallel=2" dpkg-buildpackage -b -us -uc >"$package_dir/build.log" 2>&1); then
  tail -40 "$package_dir/build.log" >&2
  fail "dpkg-buildpackage (log: $package_dir/build.log)"
  exit 1
fi
echo "packages built in $(($(date +%s) - started)) s"
if [ -n "$ccache_path" ] && [ -n "$hits_before" ]; then
  echo "compiles taken from the cache: $(($(ccache_count local_storage_hit) - hits_before))" \
    "of $(($(ccache_count local_storage_hit) + $(ccache_count local_storage_miss) - hits_before - misses_before))"
fi
debs=("$package_dir"/*.deb)
for package in quenlow-server quenlow-ctl quenlow-client quenlow-cockpit; do
  compgen -G "$package_dir/${package}_*.deb" >/dev/null || fail "no $package package was built"
done

step "lintian"
# Errors and warnings fail; informational tags are shown (docs/packaging.md explains each one).
if ! lintian --fail-on error,warning --display-info --suppress-tags-from-file /dev/null \
  "$package_dir"/*.changes; then
  fail "lintian found errors or warnings"
fi

step "package relations"
# quenlowctl and the service must not pull in Qt: a headless gateway installs neither Qt nor X.
for package in quenlow-server quenlow-ctl; do
  depends=$(dpkg-deb -f "$package_dir/${package}"_*.deb Depends)
  case $depends in
    *libqt6* | *libx11* | *libgl*) fail "$package depends on the desktop stack: $depends" ;;
  esac
done
server_postinst=$work/server-control
dpkg-deb -e "$package_dir"/quenlow-server_*.deb "$server_postinst"
# The user and group must exist before tmpfiles gives the phonebook and the state folder to them.
sysusers_line=$(grep -n 'systemd-sysusers' "$server_postinst/postinst" | head -1 | cut -d: -f1)
tmpfiles_line=$(grep -n 'systemd-tmpfiles' "$server_postinst/postinst" | head -1 | cut -d: -f1)
if [ -z "$sysusers_line" ] || [ -z "$tmpfiles_line" ] || [ "$sysusers_line" -gt "$tmpfiles_line" ]; then
  fail "quenlow-server's postinst must run systemd-sysusers before systemd-tmpfiles"
fi
grep -q 'deb-systemd-helper.*enable.*quenlow.socket\|quenlow.socket' "$server_postinst/postinst" ||
  fail "quenlow-server's postinst does not enable quenlow.socket"

# --- the unpacked packages ---------------------------------------------------------------------
root=$work/root
for deb in "${debs[@]}"; do
  case $(basename "$deb") in *-dbgsym_*) continue ;; esac
  dpkg-deb -x "$deb" "$root"
done

step "the unpacked QuenlowS serves the unpacked quenlowctl"
mkdir -p "$root/etc/quenlow" "$root/var/lib/quenlow" "$work/home"
cp "$root/usr/share/doc/quenlow-server/examples/phonebook.pbk" "$root/etc/quenlow/phonebook.pbk"
QUENLOW_ROOT=$root QUENLOW_PORT=0 QUENLOW_EVENT_LOG=$root/events.log \
  "$root/usr/sbin/QuenlowS" 2>"$work/service.err" &
service_pid=$!
port=
for _ in $(seq 100); do
  port=$(grep -o 'ポート [0-9]*' "$work/service.err" | grep -o '[0-9]*$' | head -1 || true)
  [ -n "$port" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$work/service.err" >&2
  fail "the unpacked QuenlowS did not say its port"
else
  ctl() {
    HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
      QUENLOW_PORT=$port "$root/usr/bin/quenlowctl" -s localhost --timeout 30 "$@"
  }
  # `status` answers 1 while not connected; its text says which.
  status=0
  reply=$(ctl status "Office ISP") || status=$?
  if [ "$status" -ne 1 ] || [ "$reply" != "切断しています" ]; then
    fail "status before the dial: exit $status, '$reply' (expected 1, 切断しています)"
  fi
  printf 'x\n' | ctl dial "Office ISP" -u someone --password-stdin >"$work/dial.out" ||
    fail "dial of Office ISP: $(cat "$work/dial.out")"
  status=0
  reply=$(ctl status "Office ISP") || status=$?
  [ "$status" -eq 0 ] || fail "status after the dial: exit $status, '$reply' (expected connected)"
  grep -q 'id=0x00020001' "$root/events.log" ||
    fail "QuenlowS wrote no ChannelReady record to QUENLOW_EVENT_LOG"
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=
fi

step "the Cockpit page"
# Cockpit lists a package only when its manifest parses; the page's files are all there.
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' \
  "$root/usr/share/cockpit/quenlow/manifest.json" || fail "the Cockpit manifest is not JSON"
for file in index.html quenlow.js quenlow-commands.js quenlow.css; do
  [ -f "$root/usr/share/cockpit/quenlow/$file" ] || fail "quenlow-cockpit lacks $file"
done

step "systemd-analyze verify"
# The units as packaged, but for ExecStart and ExecReload: verify checks that the program is
# there, and here it is in the unpacked root, not in /usr/sbin. Documentation=man:... is checked
# against the packaged pages.
verify_dir=$work/verify
mkdir -p "$verify_dir"
units=()
for unit in "$root"/lib/systemd/system/quenlow.*; do
  sed "s|^\(Exec[A-Za-z]*=\)\"/usr/sbin/|\1\"$root/usr/sbin/|" "$unit" >"$verify_dir/${unit##*/}"
  units+=("$verify_dir/${unit##*/}")
done
grep -q "^ExecStart=\"$root/usr/sbin/QuenlowS\"" "$verify_dir/quenlow.service" ||
  fail "quenlow.service does not start /usr/sbin/QuenlowS"
MANPATH=$root/usr/share/man systemd-analyze verify "${units[@]}" ||
  fail "systemd-analyze verify ${units[*]}"

step "desktop entry and AppStream metadata"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli validate"
# The screenshot the metadata names is the one in the sources, at the size it says.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
shot_url=$(grep -o 'https://[^<]*/data/screenshots/[^<]*' "${metainfo[@]}" || true)
shot=data/screenshots/${shot_url##*/}
if [ ! -f "$shot" ]; then
  fail "the screenshot $shot named by the metadata is not in the sources"
else
  declared=$({ grep -o 'width="[0-9]*" height="[0-9]*"' "${metainfo[@]}" || true; } | tr -dc '0-9 ' | tr ' ' x)
  [ "$declared" = "$(png_size "$shot")" ] ||
    fail "the metadata says the screenshot is $declared, $shot is $(png_size "$shot")"
fi

step "icons"
for icon in "$root"/usr/share/icons/hicolor/*/apps/quenlowc.png; do
  folder=$(basename "$(dirname "$(dirname "$icon")")")
  [ "$(png_size "$icon")" = "$folder" ] || fail "$icon is $(png_size "$icon")"
done
for size in 16 32 48 64 128; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/quenlowc.png" ] ||
    fail "no ${size} px icon"
done
# One picture: the scalable icon, rendered at 32 px, is the pixel art the program draws (the
# client's tests tie data/icons/32x32 to its drawing).
rsvg-convert --width 32 --height 32 --output "$work/svg32.png" \
  "$root/usr/share/icons/hicolor/scalable/apps/quenlowc.svg"
python3 data/icons/pixel_art_svg.py --compare-png "$work/svg32.png" data/icons/32x32/quenlowc.png ||
  fail "the SVG icon no longer shows the program's 32 px icon (regenerate it, data/icons)"

step "manual pages"
pages=$(find "$root/usr/share/man" -type f | LC_ALL=C sort)
[ -n "$pages" ] || fail "no manual page was packaged"
for page in $pages; do
  # Compressed by dh_installman; man reads them as they are. Any groff warning fails.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "${page#"$root"}: $warnings"
done
for name in QuenlowS.8 quenlow-admin.8 quenlowctl.1 QuenlowC.1 quenlow.conf.5 quenlow-phonebook.5; do
  for language in "" ja/; do
    section=${name##*.}
    [ -f "$root/usr/share/man/${language}man$section/$name.gz" ] ||
      fail "the manual page ${language}$name is not packaged"
  done
done

step "the packages"
for deb in "${debs[@]}"; do
  case $(basename "$deb") in *-dbgsym_*) continue ;; esac
  dpkg-deb -f "$deb" Package Version Installed-Size Depends Recommends
  echo
done

if [ "$failures" -ne 0 ]; then
  echo "packaging_test: $failures check(s) failed" >&2
  exit 1
fi
echo "packaging_test: all checks passed"
