#!/bin/sh
# Solution merge benchmark (task 5, first stage): simulates a herd of about a million
# pedigree animals (16 years of farrowing) unless one is given, runs the pedigree
# pipeline on it, makes up solutions of the three WOMBAT runs for every animal, then
# times run_sol_merge_data.
#   bench/run_sol_merge.sh [BUILD_DIR] [HERD_DIR] [REPEATS]
set -e
BUILD=${1:-build}
HERD=${2:-$BUILD/bench-data/sol-merge-herd}
REPEATS=${3:-3}
cmake --build "$BUILD" --target sol_merge > /dev/null
/usr/bin/time -f "  whole program (with any preparation): wall %e s, peak memory %M KiB" \
  "$BUILD/bin/sol_merge" "$HERD" 9200 16 "$REPEATS"
