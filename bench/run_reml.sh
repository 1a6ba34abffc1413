#!/usr/bin/env bash
# REML estimates on a copy of a simulated herd: task 1, then `quellin-cli estimate N` for the
# three run folders under /usr/bin/time, then the estimates beside the true values.
# Usage: bench/run_reml.sh HERD_DIR SCRATCH_DIR [BUILD_DIR] [EXTRA estimate options...]
set -euo pipefail
herd="$1"; scratch="$2"; build="${3:-$(cd "$(dirname "$0")/.." && pwd)/build}"; shift 3 || shift $#
build="$(cd "$build" && pwd)" # the run folder links to the solver by an absolute path
rm -rf "$scratch" && cp -r "$herd" "$scratch"
rm -f "$scratch/wombat/wombat" && ln -s "$build/bin/wombat" "$scratch/wombat/wombat"
"$build/bin/quellin-cli" --base "$scratch" task 1 > "$scratch/task1.log" 2>&1
for n in 3 4 2; do
  /usr/bin/time -v "$build/bin/quellin-cli" --base "$scratch" estimate "$n" "$@" > "$scratch/estimate$n.log" 2>&1 || true
  grep -E "No. of (equations|nonzeros)|REML iterations|Peak memory|Run finished|ERROR|Elapsed" "$scratch/estimate$n.log" || true
done
for f in p r_rep std_rep; do
  echo "== wombat_$f"
  python3 "$(dirname "$0")/reml_table.py" "$scratch/wombat/wombat_$f" "$herd/wombat/wombat_$f/wombat.par" || true
done
