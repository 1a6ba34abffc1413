#!/bin/sh
# Kinship benchmark of the inbreeding calculator: 1,000 boars x 10,000 sows on a simulated
# pedigree of about a million animals, and the fast grid beside the plain memoised
# recursion on a smaller herd where the recursion finishes.
#   bench/run_kinship.sh [BUILD_DIR]   (THREADS, SMALL_BOARS, SMALL_SOWS in the environment)
set -e
BUILD=${1:-build}
BIG=$BUILD/bench-data/kinship-herd
SMALL=$BUILD/bench-data/kinship-small
THREADS=${THREADS:-0}
cmake --build "$BUILD" --target quellin-cli kinship_grid > /dev/null
[ -f "$BIG/pedi.csv" ] || "$BUILD/bin/quellin-cli" simulate --out "$BIG" --sows 10000 --generations 15 --seed 1 > /dev/null
[ -f "$SMALL/pedi.csv" ] || "$BUILD/bin/quellin-cli" simulate --out "$SMALL" --sows 600 --generations 8 --seed 1 > /dev/null
T="/usr/bin/time -f   wall=%es,peak=%MKiB"
echo "== 1,000 boars x 10,000 sows, $(($(wc -l < "$BIG/pedi.csv") - 1)) pedigree rows"
$T "$BUILD/bin/kinship_grid" "$BIG" 1000 10000 fast "$THREADS"
echo "== same, one thread"
$T "$BUILD/bin/kinship_grid" "$BIG" 1000 10000 fast 1
echo "== smaller herd, $(($(wc -l < "$SMALL/pedi.csv") - 1)) pedigree rows: fast vs plain memoised recursion"
$T "$BUILD/bin/kinship_grid" "$SMALL" "${SMALL_BOARS:-100}" "${SMALL_SOWS:-1000}" fast 1
$T "$BUILD/bin/kinship_grid" "$SMALL" "${SMALL_BOARS:-100}" "${SMALL_SOWS:-1000}" literal
echo "== million-animal herd, ${BIG_BOARS:-20} x ${BIG_SOWS:-200}: fast vs plain memoised recursion"
$T "$BUILD/bin/kinship_grid" "$BIG" "${BIG_BOARS:-20}" "${BIG_SOWS:-200}" fast 1
$T "$BUILD/bin/kinship_grid" "$BIG" "${BIG_BOARS:-20}" "${BIG_SOWS:-200}" literal
