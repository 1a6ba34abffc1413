#!/bin/sh
# Data preparation benchmark (tasks 2 to 4): simulates a herd with about a million growth
# records unless one is given, runs task 1 on it once for ped.rcd, then times the three
# preparations on worker-free calls and once more through quellin-cli (task 2 on its worker
# thread, solver run included).
#   bench/run_prep.sh [BUILD_DIR] [HERD_DIR]
set -e
BUILD=${1:-build}
HERD=${2:-$BUILD/bench-data/prep-herd}
cmake --build "$BUILD" -j3 --target quellin-cli prep_growth > /dev/null
if [ ! -f "$HERD/growth.csv" ]; then
  "$BUILD/bin/quellin-cli" simulate --out "$HERD" --sows 92000 --generations 2 --seed 1
fi
if [ ! -f "$HERD/ped_maker/results/recode/ped.rcd" ]; then
  "$BUILD/bin/quellin-cli" --base "$HERD" task 1 > /dev/null
fi
mkdir -p "$HERD/wombat/wombat_p" "$HERD/wombat/wombat_r_rep" "$HERD/wombat/wombat_std_rep"
echo "growth.csv: $(($(wc -l < "$HERD/growth.csv") - 1)) rows, farrow.csv: $(($(wc -l < "$HERD/farrow.csv") - 1)) rows"
/usr/bin/time -f "  wall %e s, peak memory %M KiB (all three, ${REPEAT:-3} runs each)" \
  "$BUILD/bin/prep_growth" "$HERD" --repeat "${REPEAT:-3}"
