#!/bin/bash
# Tasks 1 to 4 (pedigree processing; growth, NBA and uniformity preparation with their
# solver runs) of two builds in turn on copies of one evaluated herd: wall time of every
# run, the medians and their ratio, the same for the time outside the solver (wall time
# less the run time the solver reports), then a byte comparison of every file the tasks
# wrote.
#   bench/run_prep_pairs.sh BASE_BIN_DIR NEW_BIN_DIR HERD_DIR [RUNS]
# HERD_DIR is a herd that has been through the tasks once (bench/run_chain.sh leaves one in
# BUILD_DIR/bench-data/chain); it is never changed. Each build works on its own copy under
# $WORK (default /tmp/prep-pairs), with the copy's own solver, so both run the same one.
set -e
BASE=$(realpath "$1")
NEW=$(realpath "$2")
HERD=$(realpath "$3")
RUNS=${4:-5}
WORK=${WORK:-/tmp/prep-pairs}
rm -rf "$WORK"
mkdir -p "$WORK"
cp -r "$HERD" "$WORK/base"
cp -r "$HERD" "$WORK/new"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
echo "$(nproc) cores, load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for task in 1 2 3 4; do
  base_times=(); new_times=(); base_out=(); new_out=()
  for run in $(seq "$RUNS"); do
    for side in base new; do
      bin=$BASE; [ "$side" = new ] && bin=$NEW
      /usr/bin/time -o "$WORK/time" -f "%e" "$bin/quellin-cli" --base "$WORK/$side" task "$task" > "$WORK/$side.task$task.log" 2>&1
      t=$(tail -n 1 "$WORK/time")
      solver=$(grep -o 'Run finished in [0-9.]* s' "$WORK/$side.task$task.log" | grep -o '[0-9.]*' || echo 0)
      out=$(echo "$t - $solver" | bc)
      if [ "$side" = base ]; then base_times+=("$t"); base_out+=("$out"); else new_times+=("$t"); new_out+=("$out"); fi
    done
  done
  b=$(median "${base_times[@]}"); n=$(median "${new_times[@]}")
  bo=$(median "${base_out[@]}"); no=$(median "${new_out[@]}")
  printf 'task %s: base %s | new %s | medians %.2f s -> %.2f s; outside the solver %.2f s -> %.2f s; load %s\n' \
    "$task" "${base_times[*]}" "${new_times[*]}" "$b" "$n" "$bo" "$no" "$(cut -d' ' -f1 /proc/loadavg)"
done
echo "byte comparison of the files of tasks 1 to 4:"
same=0; differ=0
for f in $(cd "$WORK/base" && find ped_maker wombat -type f ! -name wombat ! -name '*.par' | sort); do
  if cmp -s "$WORK/base/$f" "$WORK/new/$f"; then same=$((same + 1)); else differ=$((differ + 1)); echo "  DIFFERS $f"; fi
done
echo "  $same files the same, $differ differ"
