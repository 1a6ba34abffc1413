#!/bin/sh
# Stands in for WOMBAT: reports its folder and switches, then eight more lines (ten in all).
echo "cwd $(pwd -P)"
echo "args $*"
i=3
while [ $i -le 10 ]; do
  echo "line $i"
  i=$((i + 1))
done
