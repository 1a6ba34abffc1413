#!/bin/sh
# Stands in for WOMBAT: reports the solver settings it was started with.
echo "env ${OPENBLAS_CORETYPE:-unset} ${OPENBLAS_NUM_THREADS:-unset} ${OMP_WAIT_POLICY:-unset}"
