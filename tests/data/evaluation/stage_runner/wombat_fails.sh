#!/bin/sh
# Stands in for a WOMBAT that gives up: one line, then exit status 3.
echo "no convergence"
exit 3
