#!/usr/bin/env bash
# Makes the user guide's pictures from the program itself, so they stay current:
# every window through `quellin --snapshot`, and the selection report of a simulated herd
# in headless Chromium. Usage: scripts/pictures.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${QUELLIN_BUILD_DIR:-$here/build}}"
out="${2:-$here/docs/pictures}"
bin="$build/bin"
for exe in quellin quellin-cli; do
  [ -x "$bin/$exe" ] || { echo "ERROR: $bin/$exe not found; build first (bash scripts/build.sh)" >&2; exit 1; }
done
[ -d "$here/tests/browser/node_modules/playwright-core" ] || {
  echo "ERROR: tests/browser/node_modules missing; run bash scripts/install-deps.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen QUELLIN_CONFIG_DIR="$work/config"
herd="$work/herd"
"$bin/quellin-cli" simulate --out "$herd" --sows 300 --generations 5 --seed 11 >/dev/null
for task in 1 2 3 4 5; do
  "$bin/quellin-cli" --base "$herd" task "$task" > "$work/task$task.log" 2>&1 || {
    echo "ERROR: task $task failed on the simulated herd; see below" >&2; tail -20 "$work/task$task.log" >&2; exit 1; }
done

mkdir -p "$out"
# Windows as they open on a 1280 x 800 laptop screen; the console shows the pedigree task
# run on the herd, the tools their sample data (the test suite compares these pictures
# with what the program draws).
screen=(--screen 1280x800)
for name in login console about about-kor; do
  "$bin/quellin" --base "$herd" --snapshot "$name" "$out/$name.png" "${screen[@]}"
done
for task in 6 7 8 9 10 11 12; do
  "$bin/quellin" --base "$herd" --snapshot "$task" "$out/tool-$task.png" "${screen[@]}"
done
node "$here/scripts/report_pictures.mjs" "$herd/result/selection_report.html" "$out"
echo "pictures written to $out"
