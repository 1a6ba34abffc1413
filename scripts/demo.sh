#!/usr/bin/env bash
# Sets up, builds, simulates the demo herd and runs the evaluation tasks headless.
# Exits non-zero when a task failed. The simulated herd carries deliberate faults, so
# the validation (task 0) is expected to find critical ones (exit status 4).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo="${1:-$here/demo}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
bin="${QUELLIN_BUILD_DIR:-$here/build}/bin"
"$bin/quellin-cli" simulate --out "$demo" --sows 600 --generations 8 --seed 1
failed=()
for task in 0 1 2 3 4 5; do
  echo
  echo "=== quellin-cli --base $demo task $task"
  status=0
  "$bin/quellin-cli" --base "$demo" task "$task" || status=$?
  if [ "$task" = 0 ] && [ "$status" = 4 ]; then
    echo "(task 0 reports the simulated herd's deliberate faults, as expected)"
    status=0
  fi
  [ "$status" = 0 ] || failed+=("task $task (exit status $status)")
done
echo
echo "Outputs are under $demo (ped_maker/, wombat/, result/)."
echo "Set a login once with:  $bin/quellin-cli login set --user NAME"
echo "Start the desktop program on this folder with:  $bin/quellin --base $demo"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
