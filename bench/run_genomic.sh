#!/bin/bash
# Single-step growth run on a simulated herd with gene-dropped genotypes: tasks 1 and 2
# headless, task 2 once on the pedigree only and once with GENOTYPES in wombat.par, each
# under /usr/bin/time; then, when CHECK=1, the dense check of the single-step solutions
# (bench/solver_direct.py, small herds only).
#   bench/run_genomic.sh BUILD_DIR HERD_DIR GENOTYPED SNPS
# The herd is copied to $WORK (default BUILD_DIR/bench-data/genomic); HERD_DIR is not changed.
set -e
BUILD=$(realpath "${1:-build}")
HERD=$2
GENOTYPED=${3:-3000}
SNPS=${4:-5000}
WORK=${WORK:-$BUILD/bench-data/genomic}
HERE=$(cd "$(dirname "$0")" && pwd)
PY=${PYTHON:-/usr/bin/python3}
rm -rf "$WORK"
mkdir -p "$(dirname "$WORK")"
cp -r "$HERD" "$WORK"
cp "$BUILD/bin/wombat" "$WORK/wombat/wombat"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(free -g | awk '/Mem:/ {print $7}') GB available"
/usr/bin/time -f "genotypes written: %e s" "$PY" "$HERE/make_genotypes.py" "$WORK" --snps "$SNPS" --genotyped "$GENOTYPED" --missing 0.001
"$BUILD/bin/quellin-cli" --base "$WORK" task 1 > "$WORK/task1.log" 2>&1
/usr/bin/time -f "task 2, pedigree only: %e s wall, %M KiB peak" "$BUILD/bin/quellin-cli" --base "$WORK" task 2 > "$WORK/task2.blup.log" 2>&1
cp "$WORK/wombat/wombat_p/RnSoln_animal.dat" "$WORK/RnSoln_animal.blup.dat"
printf '\nGENOTYPES genotypes.txt MAP snp_map.txt\n' >> "$WORK/wombat/wombat_p/wombat.par"
/usr/bin/time -f "task 2, single-step: %e s wall, %M KiB peak" "$BUILD/bin/quellin-cli" --base "$WORK" task 2 > "$WORK/task2.ssgblup.log" 2>&1
grep -E "genotyped animals|SNPs:|formed in|PCG iterations|Peak memory" "$WORK/task2.ssgblup.log"
if [ -n "$CHECK" ]; then
  "$PY" "$HERE/solver_direct.py" "$WORK/wombat/wombat_p"
fi
