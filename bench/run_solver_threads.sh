#!/usr/bin/env bash
# Solver speed by thread count: for each HERD and run folder, `wombat -v --solvit --threads T`
# for T in THREADS, with iterations, the solver's own time, wall time and peak memory
# (/usr/bin/time), and the `cmp` of the solution files of the first and last thread count.
# A HERD is a working folder on which `quellin-cli task 1` to `task 4` have run; a simulated
# herd without run folders (the output of `quellin-cli simulate`) is copied to a scratch
# folder and prepared there with this build first. One command for the figures:
#   BUILD_DIR=build THREADS="1 2 4 8" bench/run_solver_threads.sh /work/herds/h207k /work/herds/h1m
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
threads="${THREADS:-1 2 4 8}"
wombat="$build/bin/wombat"
work="$(mktemp -d /tmp/quellin-solver-threads.XXXXXX)"
trap 'rm -rf "$work"' EXIT

printf '%-28s %-15s %7s %6s %9s %8s %9s\n' herd run threads iter "solver s" "wall s" "peak MiB"
for herd in "$@"; do
  # A simulated herd has the run folders' parameter files but no prepared data yet.
  if [[ ! -f "$herd/wombat/wombat_p/ped.final" ]]; then
    copy="$work/herd-$(basename "$herd")"
    cp -r "$herd" "$copy"
    mkdir -p "$copy/wombat"
    cp "$wombat" "$copy/wombat/wombat"
    for task in 1 2 3 4; do
      "$build/bin/quellin-cli" --base "$copy" task "$task" >"$copy/task$task.log" 2>&1 ||
        { echo "task $task failed on $herd:"; tail -5 "$copy/task$task.log"; exit 1; }
    done
    herd="$copy"
  fi
  for run in wombat_p wombat_r_rep wombat_std_rep; do
    dir="$herd/wombat/$run"
    first="" last=""
    for t in $threads; do
      log="$(cd "$dir" && /usr/bin/time -f 'TIME %e %M' "$wombat" -v --solvit --threads "$t" 2>&1)" ||
        { echo "the solver failed in $dir:"; tail -3 <<<"$log"; exit 1; }
      iterations=$(sed -n 's/.*finished in [0-9.]* s: \([0-9]*\) PCG.*/\1/p' <<<"$log")
      solver=$(sed -n 's/.*Run finished in \([0-9.]*\) s.*/\1/p' <<<"$log")
      read -r _ wall rss < <(grep '^TIME' <<<"$log")
      printf '%-28s %-15s %7s %6s %9s %8s %9d\n' "$herd" "$run" "$t" "$iterations" "$solver" "$wall" $((rss / 1024))
      rm -rf "${work:?}/$t"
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
