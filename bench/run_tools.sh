#!/bin/sh
# The tool windows' long steps at the sizes of the staff's data: a pedigree of about a
# million animals, 100,000 mating records, 300 boars x 5,000 sows, 5,000 due litters with
# a 20,109-row selection list, 3,000 AI-center boars at 5 centres, 20,000 carcasses.
# One line per step: <tool> <step> <rows> <seconds> s <peak MiB> MiB.
#   bench/run_tools.sh [BUILD_DIR]   (PEDIGREE=FILE.csv to use another pedigree)
#   TOOLS=ai_center,inbreeding       only those tools
#   RUNS=3                           every tool that many times
#   BASE_BIN=DIR                     before each run, the same steps by DIR/tools_steps
#                                    (another build) on the same inputs, its lines marked "base"
set -e
BUILD=${1:-build}
WORK=$BUILD/bench-data/tools
cmake --build "$BUILD" --target quellin-cli tools_steps > /dev/null
mkdir -p "$WORK"
if [ -z "$PEDIGREE" ]; then
  PEDIGREE=$WORK/herd/pedi.csv
  [ -f "$PEDIGREE" ] || "$BUILD/bin/quellin-cli" simulate --out "$WORK/herd" --sows 9200 --generations 16 --seed 7 > /dev/null
fi
echo "# pedigree: $PEDIGREE"
echo "# load: $(cut -d' ' -f1-3 /proc/loadavg)"
run=1
while [ "$run" -le "${RUNS:-1}" ]; do
  if [ -n "$BASE_BIN" ]; then
    QT_QPA_PLATFORM=offscreen "$BASE_BIN/tools_steps" "$PEDIGREE" "$WORK" $TOOLS | sed 's/^/base /'
  fi
  QT_QPA_PLATFORM=offscreen "$BUILD/bin/tools_steps" "$PEDIGREE" "$WORK" $TOOLS
  run=$((run + 1))
done
echo "# load: $(cut -d' ' -f1-3 /proc/loadavg)"
