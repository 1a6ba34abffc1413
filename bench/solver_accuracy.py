#!/usr/bin/env python3
"""Correlation of a run folder's animal solutions with the simulated true breeding values.

    solver_accuracy.py BASE RUN_FOLDER DATA_FILE COLUMN [COLUMN ...]

Animal numbers of RnSoln_animal.dat map to IDs through ped_maker/results/recode/ped.rcd
(first field the number, fifth the ID); COLUMN k is the truth.csv column of trait k.
Prints one line per trait: the trait, the correlation over every animal of the pedigree
and over the animals with an observation of the trait in DATA_FILE, with their counts.
"""
import csv
import math
import os
import sys

MISSING = -123456789.0


def pearson(pairs):
    n = len(pairs)
    if n < 2:
        return float("nan")
    mx = sum(x for x, _ in pairs) / n
    my = sum(y for _, y in pairs) / n
    sxy = sum((x - mx) * (y - my) for x, y in pairs)
    sxx = sum((x - mx) ** 2 for x, _ in pairs)
    syy = sum((y - my) ** 2 for _, y in pairs)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else float("nan")


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    base, run, data_file, columns = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    folder = os.path.join(base, "wombat", run)
    ids = {}
    with open(os.path.join(base, "ped_maker", "results", "recode", "ped.rcd"), encoding="utf-8",
              errors="replace") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5:
                ids[int(fields[0])] = fields[4]
    truth = {}
    with open(os.path.join(base, "truth.csv"), encoding="utf-8") as f:
        for row in csv.DictReader(f):
            truth[row["animal"]] = row
    # Animals with an observation, per trait number (stacked files) or trait 1.
    stacked = len(columns) > 1
    recorded = [set() for _ in columns]
    with open(os.path.join(folder, data_file), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields or float(fields[-1]) == MISSING:
                continue
            trait = int(fields[0]) - 1 if stacked else 0
            recorded[trait].add(int(fields[1]))
    all_pairs = [[] for _ in columns]
    rec_pairs = [[] for _ in columns]
    with open(os.path.join(folder, "RnSoln_animal.dat"), encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.split()
            animal, trait, solution = int(fields[1]), int(fields[2]) - 1, float(fields[3])
            row = truth.get(ids.get(animal, ""))
            if row is None or not 0 <= trait < len(columns) or row[columns[trait]] == "":
                continue
            pair = (solution, float(row[columns[trait]]))
            all_pairs[trait].append(pair)
            if animal in recorded[trait]:
                rec_pairs[trait].append(pair)
    for k, column in enumerate(columns):
        print("%s %.3f %d %.3f %d" % (column, pearson(all_pairs[k]), len(all_pairs[k]),
                                      pearson(rec_pairs[k]), len(rec_pairs[k])))


if __name__ == "__main__":
    main()
