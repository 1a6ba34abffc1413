#!/usr/bin/env bash
# Sets up, builds, simulates the demo herd and runs the evaluation tasks headless.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo="${1:-$here/demo}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
bin="${QUELLIN_BUILD_DIR:-$here/build}/bin"
"$bin/quellin-cli" simulate --out "$demo" --sows 600 --generations 8 --seed 1
status=0
for task in 0 1 2 3 4 5; do
  echo
  echo "=== quellin-cli --base $demo task $task"
  "$bin/quellin-cli" --base "$demo" task "$task" || status=$?
done
echo
echo "Outputs are under $demo (ped_maker/, wombat/, result/)."
echo "Set a login once with:  $bin/quellin-cli login set --user NAME"
echo "Start the desktop program on this folder with:  $bin/quellin --base $demo"
exit 0
