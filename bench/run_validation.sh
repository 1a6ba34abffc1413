#!/bin/sh
# Task 0 benchmark: simulates a herd with about a million growth records unless one is
# given, then times the validation checks (the diagnosis is not part of it).
#   bench/run_validation.sh [BUILD_DIR] [HERD_DIR]
set -e
BUILD=${1:-build}
HERD=${2:-$BUILD/bench-data/prep-herd}
cmake --build "$BUILD" -j3 --target quellin-cli validation > /dev/null
if [ ! -f "$HERD/growth.csv" ]; then
  "$BUILD/bin/quellin-cli" simulate --out "$HERD" --sows 92000 --generations 2 --seed 1
fi
echo "pedi.csv: $(($(wc -l < "$HERD/pedi.csv") - 1)) rows, growth.csv: $(($(wc -l < "$HERD/growth.csv") - 1)) rows, farrow.csv: $(($(wc -l < "$HERD/farrow.csv") - 1)) rows"
/usr/bin/time -f "  wall %e s, peak memory %M KiB (${REPEAT:-3} runs)" \
  "$BUILD/bin/validation" "$HERD" --repeat "${REPEAT:-3}"
