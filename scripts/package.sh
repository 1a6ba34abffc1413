#!/usr/bin/env bash
# Installs the dependencies, builds the Debian package in a build folder of its own
# (build-package/, or $QUELLIN_PACKAGE_BUILD_DIR) and checks it with lintian. The package,
# quellin_VERSION-1_ARCH.deb, goes to that folder (or to the folder given as the first
# argument). Install it with: apt install ./build-package/quellin_*.deb
# A build folder configured from another source tree (a copied tree that still holds the
# original's build) is refused: building there would package the other tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
build="$(realpath -m "${QUELLIN_PACKAGE_BUILD_DIR:-$here/build-package}")"
out="$(realpath -m "${1:-$build}")"

cache="$build/CMakeCache.txt"
if [ -f "$cache" ]; then
  source_of_cache="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
  if [ "$(realpath -m "$source_of_cache")" != "$here" ]; then
    echo "ERROR: $build was configured from another source tree ($source_of_cache), not $here;" \
         "remove that folder or set QUELLIN_PACKAGE_BUILD_DIR to a new one" >&2
    exit 1
  fi
fi

bash "$here/scripts/install-deps.sh"
QUELLIN_BUILD_DIR="$build" bash "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELLIN_BUILD_TESTS=OFF -DQUELLIN_BUILD_BENCH=OFF
mkdir -p "$out"
rm -f "$out"/quellin_*.deb
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
debs=("$out"/quellin_*.deb)
[ -f "${debs[0]}" ] || { echo "ERROR: cpack wrote no package into $out" >&2; exit 1; }
# Errors and warnings fail the build; informational notes do not.
lintian --fail-on error,warning "${debs[0]}"
echo "${debs[0]}"
