#!/usr/bin/env bash
# scripts/package.sh refuses a build folder configured from another source tree (a copied
# tree that still holds the original's build) before it installs or builds anything, so it
# never packages the other tree. Usage: test_package_script.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

original="$work/original"
copy="$work/copy"
mkdir -p "$original" "$copy/build-package"
cp -r "$source_dir/scripts" "$copy/"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\nCMAKE_CACHEFILE_DIR:INTERNAL=%s/build-package\n' "$original" "$original" \
  >"$copy/build-package/CMakeCache.txt"

status=0
bash "$copy/scripts/package.sh" >"$work/out.log" 2>&1 || status=$?
cat "$work/out.log"
[ "$status" != 0 ] || fail "package.sh accepted a build folder of another tree"
grep -q "^ERROR: .*configured from another source tree ($original)" "$work/out.log" || fail "no error naming the other tree"
if grep -q "dependencies ready" "$work/out.log"; then fail "package.sh went on to install dependencies"; fi
if ls "$copy/build-package"/*.deb 2>/dev/null; then fail "a package was written"; fi
[ -z "$(ls -A "$original")" ] || fail "something was written into the other tree"
echo "foreign build folder refused"
