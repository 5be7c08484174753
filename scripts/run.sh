#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: QuenlowS on loopback with the sample
# phonebook, and QuenlowC against it (or a dial shown in the terminal when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_BUILD_TESTS=OFF \
  -DQUENLOW_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j "$(nproc)"
exec bash scripts/demo.sh build-run
