#!/bin/bash
# The whole evaluation chain as a breeder runs it: tasks 0 to 5 headless on one herd,
# each under /usr/bin/time (wall, CPU = user + system, peak resident memory), then the
# selection report page in Chromium (bench/report_page.mjs: every clock from the user's
# action, the page's opening or a click).
#   bench/run_chain.sh [BUILD_DIR] [HERD_DIR]
# The herd is simulated when HERD_DIR has no pedi.csv (9200 sows, 16 generations, seed 7:
# about a million animals). The tasks write into a copy under $WORK (default
# $BUILD_DIR/bench-data/chain), so HERD_DIR itself is never changed.
# With REFERENCE=DIR (outputs of an earlier run kept by KEEP=DIR), every file of tasks 1
# to 5 is compared byte for byte with it; of the report page its data document is
# compared (bench/report_data_text.py), without the generation time; pages written by
# builds that carry the main table by column are compared whole but for that time.
# With TASK5_RUNS=N (N > 1) task 5 runs N - 1 more times on the same folder after the
# chain, each under time(1) with its merge | report split, and the median is printed:
#   TASK5_RUNS=5 SKIP_PAGE=1 bench/run_chain.sh build
# SKIP_BUILD=1 builds nothing; SKIP_PAGE=1 leaves out the page; SKIP_TASKS=1 runs only the
# page's timings, on a page rebuilt from the list a run left in $WORK.
set -e
BUILD=$(realpath "${1:-build}")
HERD=${2:-$BUILD/bench-data/chain-herd}
WORK=${WORK:-$BUILD/bench-data/chain}
CLI=${CLI:-$BUILD/bin/quellin-cli}
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -z "$SKIP_BUILD" ]; then
  cmake --build "$BUILD" -j4 --target quellin-cli wombat make_report_page > /dev/null
fi
if [ -n "$SKIP_TASKS" ]; then
  # Only the page: rebuilt by this build from the list an earlier run left in $WORK.
  "$BUILD/bin/make_report_page" "$WORK" > /dev/null
  echo "report page in Chromium (page rebuilt from $WORK/result/selection_list.dat):"
  node "$HERE/report_page.mjs" "$WORK/result/selection_report.html"
  exit 0
fi
if [ ! -f "$HERD/pedi.csv" ]; then
  "$CLI" simulate --out "$HERD" --sows 9200 --generations 16 --seed 7
fi
rm -rf "$WORK"
mkdir -p "$(dirname "$WORK")"
cp -r "$HERD" "$WORK"
# The herd keeps the solver it was simulated with, which the runner prefers: measure this
# build's.
if [ -x "$BUILD/bin/wombat" ] && [ -d "$WORK/wombat" ]; then
  cp "$BUILD/bin/wombat" "$WORK/wombat/wombat"
fi
echo "herd: $HERD ($(($(wc -l < "$WORK/pedi.csv") - 1)) pedigree lines, $(($(wc -l < "$WORK/growth.csv") - 1)) growth rows, $(($(wc -l < "$WORK/farrow.csv") - 1)) litters), $(nproc) cores"

NAMES=("validation" "pedigree" "growth (prep + solver)" "NBA" "uniformity" "merge + report")
LOG=$WORK/chain.log
: > "$LOG"
: > "$WORK/stages.txt"
printf '\n| task | wall s | CPU s | peak |\n|---|---|---|---|\n' > "$WORK/table.md"
total=0
for n in 0 1 2 3 4 5; do
  stats=$WORK/time.$n
  status=0
  started=$(date +%s)
  /usr/bin/time -o "$stats" -f "%e %U %S %M" "$CLI" --base "$WORK" task $n > "$WORK/task.$n.log" 2>&1 || status=$?
  cat "$WORK/task.$n.log" >> "$LOG"
  # time(1) puts "Command exited with non-zero status N" before the figures
  read -r wall user sys kib < <(tail -n 1 "$stats")
  cpu=$(echo "$user + $sys" | bc)
  peak=$(echo "scale=2; $kib / 1048576" | bc)
  total=$(echo "$total + $wall" | bc)
  printf '| %s %s | %.1f | %.1f | %.2f GB |\n' "$n" "${NAMES[$n]}" "$wall" "$cpu" "$peak" >> "$WORK/table.md"
  # Tasks 2 to 5 run two stages; the second one's first time stamp splits the wall time
  # (to the second): preparation | solver, merge | report.
  second=$(awk '/mixed-model solver|STEP 2\/2/ {on = 1} on && match($0, /^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\]/) {print substr($0, 2, 8); exit}' "$WORK/task.$n.log")
  if [ -n "$second" ]; then
    at=$(date -d "$(date -d @"$started" +%F) $second" +%s)
    first=$((at - started))
    printf '%s: first stage %d s, second stage %.0f s\n' "$n" "$first" "$(echo "$wall - $first" | bc)" >> "$WORK/stages.txt"
  fi
  # The simulated herd carries deliberate faults: task 0's verdict "blocked" (4) is expected.
  if [ "$n" -eq 0 ] && [ "$status" -eq 4 ]; then status=0; fi
  if [ "$status" -ne 0 ]; then
    echo "task $n failed (exit $status); see $LOG" >&2
    exit 1
  fi
done
printf '| whole chain | **%.1f** | | |\n' "$total" >> "$WORK/table.md"
cat "$WORK/table.md"
echo
echo "stages (tasks 2-4: preparation, solver; task 5: merge, report):"
cat "$WORK/stages.txt" 2>/dev/null

if [ "${TASK5_RUNS:-1}" -gt 1 ]; then
  echo
  echo "task 5 again, $((TASK5_RUNS - 1)) more runs (wall s, CPU s, peak GB, merge s | report s):"
  walls=$(cut -d' ' -f1 "$WORK/time.5")
  for i in $(seq 2 "$TASK5_RUNS"); do
    started=$(date +%s.%N)
    /usr/bin/time -o "$WORK/time.5.$i" -f "%e %U %S %M" "$CLI" --base "$WORK" task 5 > "$WORK/task.5.$i.log" 2>&1
    read -r wall user sys kib < <(tail -n 1 "$WORK/time.5.$i")
    # the report stage's own time stamp (to the second) splits the run
    second=$(awk '/STEP 2\/2/ {on = 1} on && match($0, /^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\]/) {print substr($0, 2, 8); exit}' "$WORK/task.5.$i.log")
    merge=$(( $(date -d "$(date -d @"${started%.*}" +%F) $second" +%s) - ${started%.*} ))
    printf '  run %d: %.1f s, %.1f s CPU, %.2f GB, merge ~%d s | report ~%.0f s\n' "$i" "$wall" \
      "$(echo "$user + $sys" | bc)" "$(echo "scale=2; $kib / 1048576" | bc)" "$merge" "$(echo "$wall - $merge" | bc)"
    walls="$walls $wall"
  done
  echo "  task 5 median wall over $TASK5_RUNS runs: $(echo "$walls" | tr ' ' '\n' | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}') s"
fi

# The files of tasks 1 to 5 (the report without its generation time).
outputs() {
  (cd "$1" && find ped_maker result wombat -type f \
     ! -name '*.par' ! -name wombat ! -name 'wombat.exe' | sort)
}
if [ -n "$KEEP" ]; then
  rm -rf "$KEEP"
  mkdir -p "$KEEP"
  (cd "$WORK" && outputs . | while read -r f; do mkdir -p "$KEEP/$(dirname "$f")"; cp "$f" "$KEEP/$f"; done)
fi
if [ -n "$REFERENCE" ]; then
  echo
  echo "byte comparison with $REFERENCE:"
  same=0; differ=0
  for f in $(outputs "$REFERENCE"); do
    a=$REFERENCE/$f; b=$WORK/$f
    if [ "$(basename "$f")" = selection_report.html ]; then
      python3 "$HERE/report_data_text.py" "$REFERENCE/$f" > "$WORK/report_data.ref"
      python3 "$HERE/report_data_text.py" "$WORK/$f" > "$WORK/report_data.new"
      a=$WORK/report_data.ref; b=$WORK/report_data.new
      f="$f (its data document)"
    fi
    if cmp -s "$a" "$b"; then same=$((same + 1)); echo "  same    $f"; else differ=$((differ + 1)); echo "  DIFFERS $f"; fi
  done
  echo "  $same files the same, $differ differ"
fi

if [ -z "$SKIP_PAGE" ]; then
  echo
  echo "report page in Chromium:"
  node "$HERE/report_page.mjs" "$WORK/result/selection_report.html"
fi
