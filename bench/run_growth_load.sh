#!/bin/bash
# Table load benchmark: growth.csv (39 columns, ~1,000,000 rows) into a Table with the
# growth layout's conversions, against pandas' read_csv plus the same conversions.
# Usage: bench/run_growth_load.sh [BUILD_DIR]   (default: build)
# Environment: GROWTH_THREADS (parser threads, default 0 = hardware, at most 8),
#              GROWTH_REPEAT (best of N, default 3), KEEP_DIR (keep the data here).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
THREADS=${GROWTH_THREADS:-0}
REPEAT=${GROWTH_REPEAT:-3}
PY=/usr/bin/python3   # Debian's python with python3-pandas, not a pyenv one

if [ -n "${KEEP_DIR:-}" ]; then
    DATA=$KEEP_DIR
    mkdir -p "$DATA"
else
    DATA=$(mktemp -d)
    trap 'rm -rf "$DATA"' EXIT
fi

cmake --build "$BUILD" --target growth_load >/dev/null

# Prefer the herd simulator's file; fall back to the stand-in generator.
CSV=""
CLI=$BUILD/bin/quellin-cli
if [ -f "$DATA/sim/growth.csv" ]; then
    CSV=$DATA/sim/growth.csv; SOURCE="quellin-cli simulate (kept)"
elif [ -x "$CLI" ] && "$CLI" simulate --out "$DATA/herd" --sows 92000 --generations 2 --seed 1 >/dev/null 2>&1 \
        && [ -f "$DATA/herd/growth.csv" ]; then
    # Exactly 1,000,000 records after the header.
    mkdir -p "$DATA/sim"
    head -n 1000001 "$DATA/herd/growth.csv" > "$DATA/sim/growth.csv"
    rm -rf "$DATA/herd"
    CSV=$DATA/sim/growth.csv; SOURCE="quellin-cli simulate --sows 92000 --generations 2, first 1,000,000 records"
else
    if [ ! -f "$DATA/growth.csv" ]; then
        "$PY" "$ROOT/bench/make_growth_csv.py" "$DATA/growth.csv" 1000000
    fi
    CSV=$DATA/growth.csv; SOURCE="bench/make_growth_csv.py (simulator unavailable)"
fi

echo "Input: $CSV ($SOURCE)"
OURS=$("$BUILD/bin/growth_load" "$CSV" --threads "$THREADS" --repeat "$REPEAT" 2>/dev/null)
PANDAS=$("$PY" "$ROOT/bench/growth_load_pandas.py" "$CSV" 1 2>/dev/null)

field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
printf '\n%-22s %14s %14s\n' "" "Table (C++)" "pandas"
for k in rows cols mb seconds rows_per_s mb_per_s peak_mb threads a_bf_missing; do
    printf '%-22s %14s %14s\n' "$k" "$(field "$OURS" $k)" "$(field "$PANDAS" $k)"
done
awk -v a="$(field "$OURS" rows_per_s)" -v b="$(field "$PANDAS" rows_per_s)" \
    'BEGIN { printf "\nspeed-up (rows/s): %.1fx\n", a / b }'
