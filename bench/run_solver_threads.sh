#!/usr/bin/env bash
# Solver speed by thread count on prepared herds: for each HERD (a working folder on which
# `quellin-cli task 1` to `task 4` have run) and run folder, `wombat -v --solvit --threads T`
# for T in THREADS, with iterations, the solver's own time, wall time and peak memory
# (/usr/bin/time), and the `cmp` of the solution files of the first and last thread count.
# The run folders' wombat.par should be the current templates (the default stopping rule).
#   BUILD_DIR=build THREADS="1 2 4 8" bench/run_solver_threads.sh /tmp/herd207k /tmp/herd1m
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
threads="${THREADS:-1 2 4 8}"
wombat="$build/bin/wombat"
work="$(mktemp -d /tmp/quellin-solver-threads.XXXXXX)"
trap 'rm -rf "$work"' EXIT

printf '%-28s %-15s %7s %6s %9s %8s %9s\n' herd run threads iter "solver s" "wall s" "peak MiB"
for herd in "$@"; do
  for run in wombat_p wombat_r_rep wombat_std_rep; do
    dir="$herd/wombat/$run"
    first="" last=""
    for t in $threads; do
      log="$(cd "$dir" && /usr/bin/time -f 'TIME %e %M' "$wombat" -v --solvit --threads "$t" 2>&1)"
      iterations=$(sed -n 's/.*finished in [0-9.]* s: \([0-9]*\) PCG.*/\1/p' <<<"$log")
      solver=$(sed -n 's/.*Run finished in \([0-9.]*\) s.*/\1/p' <<<"$log")
      read -r _ wall rss < <(grep '^TIME' <<<"$log")
      printf '%-28s %-15s %7s %6s %9s %8s %9d\n' "$herd" "$run" "$t" "$iterations" "$solver" "$wall" $((rss / 1024))
      mkdir -p "$work/$t"
      cp "$dir"/RnSoln_*.dat "$dir"/FixSolutions.dat "$work/$t/"
      [[ -z "$first" ]] && first="$t"
      last="$t"
    done
    for f in "$work/$first"/*.dat; do
      if cmp "$f" "$work/$last/$(basename "$f")" >/dev/null; then
        echo "  cmp $run $(basename "$f"): $first and $last threads identical"
      else
        echo "  cmp $run $(basename "$f"): $first and $last threads DIFFER"
      fi
    done
  done
done
