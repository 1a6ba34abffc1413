#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the whole test suite.
# QUELLIN_SANITIZE=1 builds with address and undefined-behaviour sanitizers into build-asan/;
# its tests run with leak detection on, so a leak fails the test that caused it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
args=()
if [ "${QUELLIN_SANITIZE:-0}" = "1" ]; then
  export QUELLIN_BUILD_DIR="${QUELLIN_BUILD_DIR:-$here/build-asan}"
  args=(-DQUELLIN_SANITIZE=ON -DQUELLIN_BUILD_BENCH=OFF)
fi
bash "$here/scripts/build.sh" "${args[@]}"
build="${QUELLIN_BUILD_DIR:-$here/build}"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
