#!/usr/bin/env bash
# Builds the Debian package: quellin_VERSION-1_ARCH.deb in build/package/ (or in the
# folder given as the first argument). Install it with: apt install ./quellin_*.deb
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUELLIN_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$build/package}")"
bash "$here/scripts/build.sh"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/quellin_*.deb
