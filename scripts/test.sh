#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test in three builds: plain,
# AddressSanitizer+UndefinedBehaviorSanitizer, and ThreadSanitizer (GUI tests excluded there),
# and checks what users install: the DESTDIR install, the Debian packages (tests/packaging), and
# the packages installed on a Debian system booted with systemd (tests/booted_system).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# One compiler cache for the builds here. The plain build compiles with the flags the Debian
# package build uses (dpkg-buildflags, hardening=+all, Release), so the package build
# (tests/packaging) takes the program's objects from the cache instead of compiling the tree a
# second time. Paths are cached relative to the checkout; the options that differ between the two
# without changing the object (-Werror, the source folder's prefix map) are left out of the key.
# The package build runs with a HOME of its own (debhelper), so the cache's folder is named.
CCACHE_DIR=${CCACHE_DIR:-$(ccache --get-config cache_dir)}
export CCACHE_DIR
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
export CCACHE_IGNOREOPTIONS="-Werror -ffile-prefix-map=*"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
package_flags=(
  -DCMAKE_BUILD_TYPE=Release
  -DQUENLOW_TEST_DEBUG_INFO=OFF
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)

run_build() {
  local name=$1 ctest_filter=$2
  shift 2
  echo "=== build: $name ==="
  cmake -S . -B "build-$name" -G Ninja -DQUENLOW_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  # The locale is part of ccache's key, and the package build compiles under LC_ALL=C.UTF-8.
  LC_ALL=C.UTF-8 cmake --build "build-$name" -j "$jobs"
  # shellcheck disable=SC2086
  ctest --test-dir "build-$name" --output-on-failure -j "$jobs" $ctest_filter
}

# The sanitizer builds skip optimisation and most debug information: they exist to catch memory
# and threading faults, and compile much faster that way. The windows run single-threaded on
# Qt's event loop, so the ThreadSanitizer build leaves them out.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQUENLOW_BUILD_BENCH=OFF)
# A build without the tests needs no GoogleTest: configured as if it were not installed.
cmake -S . -B build-no-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_BUILD_TESTS=OFF \
  -DQUENLOW_BUILD_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
run_build plain "" "${package_flags[@]}"
# What users install: the DESTDIR install of the plain build, the Debian packages and their checks.
echo "=== packaging ==="
bash tests/packaging/packaging_test.sh build-plain build-packages
# The packages on a booted systemd. Most of its time is spent fetching the root file system and
# waiting on the container, so it runs beside the style checks, which keep the processors busy;
# its output is shown when it ends.
echo "=== the packages on a booted systemd (in the background; its output follows the style checks) ==="
booted_log=$(mktemp /tmp/quenlow-booted-test.XXXXXX)
bash tests/booted_system/booted_system_test.sh build-packages >"$booted_log" 2>&1 &
booted_pid=$!
bash scripts/check-style.sh build-plain
booted_status=0
wait "$booted_pid" || booted_status=$?
echo "=== the packages on a booted systemd ==="
cat "$booted_log"
rm -f "$booted_log"
# 77: it could not run here and said why (under CI=true it fails instead).
[ "$booted_status" -eq 0 ] || [ "$booted_status" -eq 77 ] || exit "$booted_status"
run_build asan "" -DQUENLOW_SANITIZE=address,undefined "${sanitizer_flags[@]}"
run_build tsan "" -DQUENLOW_SANITIZE=thread -DQUENLOW_BUILD_GUI=OFF "${sanitizer_flags[@]}"
bash scripts/fuzz.sh smoke
