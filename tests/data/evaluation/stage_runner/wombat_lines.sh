#!/bin/sh
# Stands in for WOMBAT: reports its folder and switches, then eight more lines (ten in all),
# and leaves a solution file and a run record naming it, as a finished solve does.
echo "cwd $(pwd -P)"
echo "args $*"
i=3
while [ $i -le 10 ]; do
  echo "line $i"
  i=$((i + 1))
done
printf 'Run Animal Trait Solution Inbreeding\n1 1 1 0.5 0\n' > RnSoln_animal.dat
printf 'quellin-run-record 1\nprogram stand-in\nrun solve\npedigree-set none\nended converged\niterations 1\ncriterion none\noutput %s 00 RnSoln_animal.dat\n' \
  "$(wc -c < RnSoln_animal.dat | tr -d ' ')" > run.record
