#!/usr/bin/env python3
"""Genotypes for a simulated herd by gene dropping through its pedigree (unlinked SNPs).

    make_genotypes.py HERD_DIR --snps N --genotyped N [--seed S] [--missing X]

Founder alleles are drawn from allele frequencies uniform on 0.05..0.95; each offspring takes
one allele of each parent at random (an unknown parent: a founder allele). The youngest
N animals of pedi.csv (by birth date) and their sires are genotyped. Writes
HERD_DIR/genotypes/genotypes.txt (pedi.csv animal ID, then one code 0/1/2 per SNP, 5 for a
missing call with probability X) and genotypes/snp_map.txt. For timing and checking the
single-step path: the herd's true breeding values do not come from these loci.
"""
import argparse
import csv
import os
import sys

import numpy as np


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("herd")
    ap.add_argument("--snps", type=int, required=True)
    ap.add_argument("--genotyped", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--missing", type=float, default=0.0)
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)
    ids, sires, dams, births = [], [], [], []
    with open(os.path.join(a.herd, "pedi.csv"), encoding="utf-8-sig") as f:
        r = csv.reader(f)
        next(r)
        for row in r:
            ids.append(row[1])
            sires.append(row[7])
            dams.append(row[11])
            births.append(row[4])
    index = {x: k for k, x in enumerate(ids)}
    n = len(ids)
    sire = np.array([index.get(s, -1) for s in sires])
    dam = np.array([index.get(d, -1) for d in dams])
    depth = np.full(n, -1)
    # Depths by repeated passes (parents may follow offspring in the file).
    changed = True
    while changed:
        changed = False
        for i in range(n):
            if depth[i] >= 0:
                continue
            ds = depth[sire[i]] if sire[i] >= 0 else -2
            dd = depth[dam[i]] if dam[i] >= 0 else -2
            if ds != -1 and dd != -1:
                depth[i] = max(ds, dd, -1) + 1
                changed = True
    young = sorted(range(n), key=lambda i: births[i])[-a.genotyped:]
    chosen = sorted(set(young) | {sire[i] for i in young if sire[i] >= 0})
    layers = [np.nonzero(depth == g)[0] for g in range(depth.max() + 1)]
    codes = np.zeros((len(chosen), a.snps), dtype=np.uint8)
    p = rng.uniform(0.05, 0.95, a.snps)
    block = 1000
    for k0 in range(0, a.snps, block):
        kb = min(block, a.snps - k0)
        pb = p[k0:k0 + kb]
        alleles = np.zeros((n, kb, 2), dtype=np.uint8)
        for layer in layers:
            for side, parent in enumerate((sire, dam)):
                par = parent[layer]
                known = par >= 0
                pick = rng.integers(0, 2, size=(int(known.sum()), kb))
                got = np.take_along_axis(alleles[par[known]], pick[:, :, None], axis=2)[:, :, 0]
                alleles[layer[known], :, side] = got
                alleles[layer[~known], :, side] = rng.random((int((~known).sum()), kb)) < pb
        codes[:, k0:k0 + kb] = alleles[chosen].sum(axis=2)
    if a.missing > 0:
        codes[rng.random(codes.shape) < a.missing] = 5
    os.makedirs(os.path.join(a.herd, "genotypes"), exist_ok=True)
    digits = np.frombuffer(b"0123456789", dtype=np.uint8)
    with open(os.path.join(a.herd, "genotypes", "genotypes.txt"), "wb") as f:
        for row, i in enumerate(chosen):
            f.write(ids[i].encode() + b" " + digits[codes[row]].tobytes() + b"\n")
    with open(os.path.join(a.herd, "genotypes", "snp_map.txt"), "w") as f:
        for k in range(a.snps):
            f.write("snp%d %d %d\n" % (k + 1, 1 + k * 18 // a.snps, 1000 * (k + 1)))
    print("%d animals genotyped (%d young, their sires), %d SNPs" % (len(chosen), len(young), a.snps), file=sys.stderr)


if __name__ == "__main__":
    main()
