#!/usr/bin/env bash
# Solver accuracy benchmark on a simulated herd, run the way the console runs it:
# `quellin-cli simulate`, then tasks 1 (pedigree), 2 (growth, 3 traits), 3 (NBA) and
# 4 (piglet uniformity). Per run: records, equations, PCG iterations, the solver's own time
# and peak memory (its -v lines), the whole task's wall time, and the correlation of the
# animal solutions with the true breeding values of truth.csv per trait (all pedigree
# animals / animals with an own observation).
#   BUILD_DIR=build SOWS=3000 GENERATIONS=10 SEED=1 KEEP_DIR=/tmp/herd bench/run_solver_accuracy.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
sows="${SOWS:-3000}"
generations="${GENERATIONS:-10}"
seed="${SEED:-1}"
if [[ -n "${KEEP_DIR:-}" ]]; then
  herd="$KEEP_DIR"
  mkdir -p "$herd"
else
  herd="$(mktemp -d /tmp/quellin-solver-accuracy.XXXXXX)"
  trap 'rm -rf "$herd"' EXIT
fi

if ! out="$(cmake --build "$build" -j3 --target quellin-cli wombat 2>&1)"; then
  echo "$out"
  exit 1
fi
cli="$build/bin/quellin-cli"

"$cli" simulate --out "$herd" --sows "$sows" --generations "$generations" --seed "$seed" >/dev/null
animals=$(($(wc -l <"$herd/truth.csv") - 1))
echo "herd: $animals animals (simulate --sows $sows --generations $generations --seed $seed), $(nproc) cores"

log="$herd/task1.log"
/usr/bin/time -f 'TIME %e %M' "$cli" --base "$herd" task 1 >"$log" 2>&1
read -r _ wall rss < <(grep '^TIME' "$log")
echo "task 1 (pedigree): ${wall} s, peak $((rss / 1024)) MiB"

field() { sed -n "s/.*$1 *\([0-9.]*\).*/\1/p" "$2" | tail -1; }

printf '\n%-6s %-15s %9s %10s %6s %9s %9s %8s  %s\n' task run records equations iter "solver s" "peak MiB" "task s" \
  "r(all / recorded animals)"
for entry in "2 wombat_p data_p.final bv_bf bv_d90 bv_loin" \
            "3 wombat_r_rep data_r_rep.final bv_nba" \
            "4 wombat_std_rep data_std_rep.final bv_std"; do
  read -r task run data columns <<<"$entry"
  log="$herd/task$task.log"
  status=0
  /usr/bin/time -f 'TIME %e %M' "$cli" --base "$herd" task "$task" >"$log" 2>&1 || status=$?
  read -r _ wall _ < <(grep '^TIME' "$log")
  if [[ $status -ne 0 ]] || ! grep -q 'PCG iterations' "$log"; then
    echo "task $task failed (exit $status); see $log"
    grep -m3 'ERROR' "$log" || true
    continue
  fi
  records=$(field 'No. of records:' "$log")
  equations=$(field 'No. of equations:' "$log")
  iterations=$(sed -n 's/.*finished in [0-9.]* s: \([0-9]*\) PCG.*/\1/p' "$log" | tail -1)
  solver=$(field 'Run finished in' "$log")
  peak=$(field 'Peak memory' "$log")
  # shellcheck disable=SC2086
  accuracy=$(python3 "$root/bench/solver_accuracy.py" "$herd" "$run" "$data" $columns |
    awk '{ printf "%s%s %s / %s", (NR > 1 ? ", " : ""), substr($1, 4), $2, $4 }')
  printf '%-6s %-15s %9s %10s %6s %9s %9s %8s  %s\n' "$task" "$run" "$records" "$equations" "$iterations" \
    "$solver" "$peak" "$wall" "$accuracy"
  if [[ -n "${DIRECT:-}" ]]; then
    "${PYTHON:-python3}" "$root/bench/solver_direct.py" "$herd/wombat/$run" 2>/dev/null | sed 's/^/         /'
  fi
done
