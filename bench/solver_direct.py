#!/usr/bin/env python3
"""Independent sparse direct solution of a run folder's mixed model equations.

    solver_direct.py RUN_FOLDER [SOLUTION_FILE [SAVE.npy]]

Builds Henderson's equations from the folder's wombat.par, ped.final and data file with
numpy/scipy alone: inbreeding from columns of A = T D T' (triangular solves with I - P),
A-inverse by Henderson's rules with inbreeding, the stacked multivariate records, dependent
fixed-effect columns dropped by a pivoted QR of X'R^-1X, a sparse LU factorisation and
iterative refinement until the corrections stop shrinking. Compares the animal solutions with SOLUTION_FILE (default
RnSoln_animal.dat of the folder) and prints, per trait, the largest difference in units of
the trait's EBV SD (the SD of the direct solutions) and of its genetic SD, and how many of
the top 1 % animals (highest solutions) differ between the two rankings.

With GENOTYPES in wombat.par the animal effect's relationships are H: H^-1 = A^-1 + (G_w^-1 -
A22^-1) on the genotyped, all formed densely here (numpy): A22 from columns of A = T D T',
G by VanRaden's first method over the SNPs that pass the call-rate, fixed-SNP and minor
allele frequency thresholds (call rates of animals first), tuned to A22 by mean diagonal and
mean off-diagonal and blended with A22. Parent-offspring conflicts and duplicates are not
looked for: use it on files without them (a simulated herd's).
"""
import os
import sys
import time

import numpy as np
import scipy.linalg
import scipy.sparse as sp
import scipy.sparse.linalg as spla


def parse_parameters(path):
    """The statements of the parameter file this benchmark needs."""
    par = {"MISSING": -123456789.0, "FIXED": [], "RANDOM": [], "COVARIANCE": {}, "TRAITNUMBER": None,
           "TRAITS": None, "ANIMAL": None}
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            tok = raw.split("#", 1)[0].split()
            if not tok:
                continue
            if tok[0][0] in "0123456789-+.":
                par["COVARIANCE"][current] += [float(t) for t in tok]
                continue
            key = tok[0].upper()
            current = None
            if key in ("PEDIGREE", "DATA", "RESPONSE", "ANIMAL", "TRAITNUMBER"):
                par[key] = tok[1]
            elif key == "FIELDS":
                par["FIELDS"] = tok[1:]
            elif key == "TRAITS":
                par["TRAITS"] = tok[1:]
            elif key == "MISSING":
                par["MISSING"] = float(tok[1])
            elif key == "FIXED":
                names, traits, in_traits = [], [], False
                for t in tok[1:]:
                    if t.upper() == "TRAITS":
                        in_traits = True
                    elif in_traits:
                        traits.append(int(t))
                    else:
                        names.append(t)
                par["FIXED"] += [(n, traits) for n in names]
            elif key == "RANDOM":
                par["RANDOM"] += tok[1:]
            elif key == "GENOTYPES":
                par["GENOTYPES"] = tok[1]
            elif key == "GENOMIC":
                par["GENOMIC"] = {tok[k].upper(): tok[k + 1] for k in range(1, len(tok) - 1, 2)}
            elif key == "COVARIANCE":
                current = tok[1]
                par["COVARIANCE"][current] = [float(t) for t in tok[2:]]
    return par


def matrix(values, q):
    m = np.zeros((q, q))
    if len(values) == q * q and q > 1:
        return np.array(values).reshape(q, q)
    k = 0
    for i in range(q):
        for j in range(i + 1):
            m[i, j] = m[j, i] = values[k]
            k += 1
    return m


def read_pedigree(path):
    rows = np.loadtxt(path, dtype=np.int64, usecols=(0, 1, 2), ndmin=2)
    n = int(rows[:, 0].max())
    sire = np.zeros(n + 1, dtype=np.int64)
    dam = np.zeros(n + 1, dtype=np.int64)
    sire[rows[:, 0]] = np.where(rows[:, 1] < rows[:, 0], rows[:, 1], 0)
    dam[rows[:, 0]] = np.where(rows[:, 2] < rows[:, 0], rows[:, 2], 0)
    listed = np.zeros(n + 1, dtype=bool)
    listed[rows[:, 0]] = True
    return n, sire, dam, listed


def inbreeding(n, sire, dam):
    """F by generations: F(i) = a(s,d)/2 with columns of A = T D T', T = (I - P)^-1."""
    rows, cols = [], []
    for parent in (sire, dam):
        known = np.nonzero(parent[1:])[0]
        rows.append(known)
        cols.append(parent[1:][known] - 1)
    rows, cols = np.concatenate(rows), np.concatenate(cols)
    i_minus_p = (sp.identity(n, format="csc") - sp.csc_matrix((np.full(len(rows), 0.5), (rows, cols)), shape=(n, n)))
    lu = spla.splu(i_minus_p, permc_spec="NATURAL", diag_pivot_thresh=0.0)
    f = np.zeros(n + 1)
    f[0] = -1.0  # unknown parent
    d = np.ones(n + 1)
    depth = np.zeros(n + 1, dtype=np.int64)
    for i in range(1, n + 1):
        depth[i] = max(depth[sire[i]] + 1 if sire[i] else 0, depth[dam[i]] + 1 if dam[i] else 0)
    for g in range(depth.max() + 1):
        layer = np.nonzero(depth == g)[0]
        layer = layer[layer > 0]
        both = layer[(sire[layer] > 0) & (dam[layer] > 0)]
        sires = np.unique(sire[both])
        for start in range(0, len(sires), 256):
            batch = sires[start:start + 256]
            e = np.zeros((n, len(batch)))
            e[batch - 1, np.arange(len(batch))] = 1.0
            cols_a = lu.solve(d[1:, None] * lu.solve(e, trans="T"))
            column = {s: k for k, s in enumerate(batch)}
            for i in both[np.isin(sire[both], batch)]:
                f[i] = 0.5 * cols_a[dam[i] - 1, column[sire[i]]]
        d[layer] = 0.5 - 0.25 * (f[sire[layer]] + f[dam[layer]])  # f[0] = -1
    return f, d


def a_inverse(n, sire, dam, d):
    rows, cols, vals = [], [], []
    for i in range(1, n + 1):
        a = 1.0 / d[i]
        members = [(i - 1, 1.0)] + [(p - 1, -0.5) for p in (sire[i], dam[i]) if p]
        for r, x in members:
            for c, y in members:
                rows.append(r)
                cols.append(c)
                vals.append(a * x * y)
    return sp.csr_matrix((vals, (rows, cols)), shape=(n, n))


def read_records(par, folder, n):
    """Observations with their record number: the k-th line of each trait of an animal is its k-th record."""
    fields = par["FIELDS"]
    data = []
    for line in open(os.path.join(folder, par["DATA"]), encoding="utf-8"):
        tok = line.split()
        if tok and len(tok) != len(fields):
            tok = line.rstrip("\r\n").split(" ")  # an empty class code between single blanks
        if tok:
            data.append(tok)
    q = len(par["TRAITS"]) if par["TRAITS"] else 1
    tcol = fields.index(par["TRAITNUMBER"]) if par["TRAITNUMBER"] else None
    ycol = fields.index(par["RESPONSE"])
    key_field = par["ANIMAL"] or par["RANDOM"][0]
    kcol = fields.index(key_field)
    seen = {}
    records = {}
    obs = []
    for number, line in enumerate(data):
        t = int(line[tcol]) - 1 if tcol is not None else 0
        if tcol is None:
            rec = ("line", number)
        else:
            k = (line[kcol], t)
            occurrence = seen.get(k, 0)
            seen[k] = occurrence + 1
            rec = (line[kcol], occurrence)
        y = float(line[ycol])
        if y == par["MISSING"]:
            continue
        obs.append((records.setdefault(rec, len(records)), t, line, y))
    return obs, q


def genomic_k(par, folder, n, sire, dam, d):
    """G_w^-1 - A22^-1 densely, and the genotyped animals' numbers (ascending)."""
    opts = {"BLEND": "0.05", "TUNE": "ON", "ANIMALCALL": "0.9", "SNPCALL": "0.9", "MAF": "0.01"}
    opts.update(par.get("GENOMIC", {}))
    ids, rows = [], []
    with open(os.path.join(folder, par["GENOTYPES"]), encoding="utf-8-sig") as f:
        for line in f:
            tok = line.split()
            if tok:
                ids.append(int(tok[0]))
                rows.append(np.frombuffer(tok[1].encode(), dtype=np.uint8) - ord("0"))
    order = np.argsort(ids, kind="stable")
    ids = np.array(ids)[order]
    m = np.array(rows)[order].astype(float)
    called = m != 5
    keep = called.mean(axis=1) >= float(opts["ANIMALCALL"])
    ids, m, called = ids[keep], m[keep], called[keep]
    calls = called.sum(axis=0)
    p = np.where(called, m, 0).sum(axis=0) / np.maximum(2 * calls, 1)
    fixed = np.array([np.all(m[called[:, k], k] == 0) or np.all(m[called[:, k], k] == 2) for k in range(m.shape[1])])
    snp = (calls / len(ids) >= float(opts["SNPCALL"])) & (calls > 0) & ~fixed & (np.minimum(p, 1 - p) >= float(opts["MAF"]))
    z = np.where(called[:, snp], m[:, snp] - 2 * p[snp], 0.0)
    g = z @ z.T / np.sum(2 * p[snp] * (1 - p[snp]))
    rows_, cols_ = [], []
    for parent in (sire, dam):
        known = np.nonzero(parent[1:])[0]
        rows_.append(known)
        cols_.append(parent[1:][known] - 1)
    rows_, cols_ = np.concatenate(rows_), np.concatenate(cols_)
    i_minus_p = sp.identity(n, format="csc") - sp.csc_matrix((np.full(len(rows_), 0.5), (rows_, cols_)), shape=(n, n))
    lu = spla.splu(i_minus_p, permc_spec="NATURAL", diag_pivot_thresh=0.0)
    e = np.zeros((n, len(ids)))
    e[ids - 1, np.arange(len(ids))] = 1.0
    a22 = lu.solve(d[1:, None] * lu.solve(e, trans="T"))[ids - 1, :]
    a22 = (a22 + a22.T) / 2
    k = len(ids)
    mean_diag = lambda x: np.trace(x) / k
    mean_off = lambda x: (x.sum() - np.trace(x)) / (k * (k - 1))
    if opts["TUNE"].upper() == "ON":
        scale = (mean_diag(a22) - mean_off(a22)) / (mean_diag(g) - mean_off(g))
        g = mean_diag(a22) - scale * mean_diag(g) + scale * g
    w = float(opts["BLEND"])
    gw = (1 - w) * g + w * a22
    print("genomic: %d animals, %d SNPs kept" % (k, int(snp.sum())), file=sys.stderr)
    return ids, np.linalg.inv(gw) - np.linalg.inv(a22)


def build(par, folder):
    n, sire, dam, listed = read_pedigree(os.path.join(folder, par["PEDIGREE"]))
    t0 = time.time()
    f, d = inbreeding(n, sire, dam)
    print("inbreeding: %.1f s, %d inbred" % (time.time() - t0, int(np.sum(f[1:] > 1e-10))), file=sys.stderr)
    obs, q = read_records(par, folder, n)
    fields = par["FIELDS"]
    # Columns: fixed (factor, trait, code), animal x trait, each RANDOM level x trait.
    fixed_index = {}
    for factor, traits in par["FIXED"]:
        col = fields.index(factor)
        for _, t, line, _ in obs:
            if not traits or t + 1 in traits:
                fixed_index.setdefault((factor, t, line[col]), len(fixed_index))
    nfix = len(fixed_index)
    animal0 = nfix
    random_index = []
    start = animal0 + n * q
    for field in par["RANDOM"]:
        col = fields.index(field)
        levels = {}
        for _, _, line, _ in obs:
            levels.setdefault(line[col], len(levels))
        random_index.append((col, levels, start))
        start += len(levels) * q
    neq = start
    acol = fields.index(par["ANIMAL"])
    rows, cols = [], []
    for o, (_, t, line, _) in enumerate(obs):
        for factor, traits in par["FIXED"]:
            if not traits or t + 1 in traits:
                rows.append(o)
                cols.append(fixed_index[(factor, t, line[fields.index(factor)])])
        rows.append(o)
        cols.append(animal0 + (int(line[acol]) - 1) * q + t)
        for col, levels, base in random_index:
            rows.append(o)
            cols.append(base + levels[line[col]] * q + t)
    design = sp.csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(len(obs), neq))
    # R^-1 block by record, over the traits the record has.
    residual = matrix(par["COVARIANCE"]["residual"], q)
    by_record = {}
    for o, (rec, t, _, _) in enumerate(obs):
        by_record.setdefault(rec, []).append((t, o))
    rr, rc, rv = [], [], []
    for members in by_record.values():
        traits = [t for t, _ in members]
        inv = np.linalg.inv(residual[np.ix_(traits, traits)])
        for a, (_, oa) in enumerate(members):
            for b, (_, ob) in enumerate(members):
                rr.append(oa)
                rc.append(ob)
                rv.append(inv[a, b])
    rinv = sp.csr_matrix((rv, (rr, rc)), shape=(len(obs), len(obs)))
    y = np.array([o[3] for o in obs])
    c = (design.T @ rinv @ design).tocsr()
    b = design.T @ (rinv @ y)
    g = matrix(par["COVARIANCE"][par["ANIMAL"]] if par["ANIMAL"] in par["COVARIANCE"] else par["COVARIANCE"]["animal"], q)
    relationship_inverse = a_inverse(n, sire, dam, d)
    if par.get("GENOTYPES"):
        ids, k = genomic_k(par, folder, n, sire, dam, d)
        kr, kc = np.meshgrid(ids - 1, ids - 1, indexing="ij")
        relationship_inverse = relationship_inverse + sp.csr_matrix((k.ravel(), (kr.ravel(), kc.ravel())), shape=(n, n))
    blocks = [sp.csr_matrix((nfix, nfix)), sp.kron(relationship_inverse, np.linalg.inv(g))]
    for (col, levels, _), field in zip(random_index, par["RANDOM"]):
        blocks.append(sp.kron(sp.identity(len(levels)), np.linalg.inv(matrix(par["COVARIANCE"][field], q))))
    c = (c + sp.block_diag(blocks, format="csr")).tocsc()
    return c, b, nfix, animal0, n, q, listed, g


def solve(c, b, nfix):
    """Drops dependent fixed columns (pivoted QR of the fixed block), then LU with refinement."""
    xx = c[:nfix, :nfix].toarray()
    _, r, piv = scipy.linalg.qr(xx, pivoting=True)
    diag = np.abs(np.diag(r))
    rank = int(np.sum(diag > diag[0] * 1e-10)) if len(diag) else 0
    keep = np.sort(np.concatenate([piv[:rank], np.arange(nfix, c.shape[0])]))
    ck = c[keep][:, keep].tocsc()
    bk = b[keep]
    t0 = time.time()
    lu = spla.splu(ck, permc_spec="MMD_AT_PLUS_A")
    x = lu.solve(bk)
    # Refine until the corrections stop shrinking: the LU of a large system is not exact.
    last = np.inf
    for step in range(20):
        dx = lu.solve(bk - ck @ x)
        x += dx
        size = np.abs(dx).max()
        if size >= last or size < 1e-15 * np.abs(x).max():
            break
        last = size
    print("dropped %d dependent fixed columns; LU and solve %.1f s; %d refinement steps, last correction %.1e; "
          "|b - Cx| / |b| = %.1e" % (nfix - rank, time.time() - t0, step + 1, size,
                                     np.linalg.norm(bk - ck @ x) / np.linalg.norm(bk)), file=sys.stderr)
    full = np.zeros(c.shape[0])
    full[keep] = x
    return full


def compare(folder, solution_file, x, animal0, n, q, listed, g, traits):
    got = np.full((n + 1, q), np.nan)
    with open(solution_file, encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.split()
            got[int(fields[1]), int(fields[2]) - 1] = float(fields[3])
    animals = np.nonzero(listed)[0]
    for t in range(q):
        exact = x[animal0 + (animals - 1) * q + t]
        mine = got[animals, t]
        diff = np.abs(mine - exact)
        ebv_sd = np.std(exact)
        top = max(1, len(animals) // 100)
        best_exact = set(animals[np.argsort(-exact, kind="stable")[:top]])
        best_mine = set(animals[np.argsort(-mine, kind="stable")[:top]])
        print("%s largest difference %.3e = %.3e EBV SD = %.3e genetic SD; top 1 %% changed %d of %d"
              % (traits[t], diff.max(), diff.max() / ebv_sd, diff.max() / np.sqrt(g[t, t]),
                 len(best_exact - best_mine), top))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    par = parse_parameters(os.path.join(folder, "wombat.par"))
    c, b, nfix, animal0, n, q, listed, g = build(par, folder)
    print("equations: %d (%d fixed)" % (c.shape[0], nfix), file=sys.stderr)
    x = solve(c, b, nfix)
    if len(sys.argv) > 3:
        np.save(sys.argv[3], x)
    traits = par["TRAITS"] or [par["RESPONSE"]]
    compare(folder, sys.argv[2] if len(sys.argv) > 2 else os.path.join(folder, "RnSoln_animal.dat"), x, animal0, n, q,
            listed, g, traits)


if __name__ == "__main__":
    main()
