#!/bin/sh
# Pedigree processing benchmark: simulates a herd of about a million pedigree animals
# (16 years of farrowing) unless one is given, then times task 1 on it.
#   bench/run_pedigree.sh [BUILD_DIR] [HERD_DIR]
set -e
BUILD=${1:-build}
HERD=${2:-$BUILD/bench-data/pedigree-herd}
if [ ! -f "$HERD/pedi.csv" ]; then
  "$BUILD/bin/quellin-cli" simulate --out "$HERD" --sows 9200 --generations 16 --seed 7
fi
echo "pedi.csv: $(($(wc -l < "$HERD/pedi.csv") - 1)) rows"
"$BUILD/bin/pedigree_pipeline" "$HERD"
echo
echo "quellin-cli --base HERD task 1:"
/usr/bin/time -f "  wall %e s, peak memory %M KiB" "$BUILD/bin/quellin-cli" --base "$HERD" task 1 > /dev/null
