#!/usr/bin/env bash
# Solver benchmark: simulated herds of SIZES animals (default 100000 and 1000000), the
# three-trait growth run and the repeatability run of number born alive, each timed with
# its iterations, peak memory and the correlation of the solutions with the true values.
#   BUILD_DIR=build SIZES="100000 1000000" THREADS=0 bench/run_solver.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
sizes="${SIZES:-100000 1000000}"
threads="${THREADS:-0}"
work="$(mktemp -d /tmp/quellin-solver-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

cmake --build "$build" -j3 --target wombat solver_herd >/dev/null
wombat="$build/bin/wombat"

# Pearson correlation of trait-1 solutions (RnSoln_animal.dat) with true_bv.txt.
accuracy() {
  awk 'FNR == NR { if ($2 == 1) tbv[$1] = $3; next }
       FNR > 1 && $3 == 1 { x = $4; y = tbv[$2]; n++; sx += x; sy += y; sxx += x*x; syy += y*y; sxy += x*y }
       END { printf "%.3f", (n*sxy - sx*sy) / sqrt((n*sxx - sx*sx) * (n*syy - sy*sy)) }' "$1/true_bv.txt" "$1/RnSoln_animal.dat"
}

printf '%-9s %-13s %10s %11s %6s %9s %9s %8s\n' animals run records equations iter "wall s" "peak MiB" "r(1)"
for n in $sizes; do
  "$build/bin/solver_herd" "$work/$n" "$n" "$root/solver/templates" >/dev/null
  for run in wombat_p wombat_r_rep; do
    dir="$work/$n/$run"
    log="$(cd "$dir" && /usr/bin/time -f 'TIME %e %M' "$wombat" -v --solvit --threads "$threads" 2>&1)"
    records=$(sed -n 's/.*No. of records: \([0-9]*\).*/\1/p' <<<"$log")
    equations=$(sed -n 's/.*No. of equations: \([0-9]*\).*/\1/p' <<<"$log")
    iterations=$(sed -n 's/.*PCG iterations: \([0-9]*\).*/\1/p' <<<"$log")
    read -r _ wall rss < <(grep '^TIME' <<<"$log")
    printf '%-9s %-13s %10s %11s %6s %9s %9d %8s\n' "$n" "$run" "$records" "$equations" "$iterations" \
      "$wall" $((rss / 1024)) "$(accuracy "$dir")"
  done
done
