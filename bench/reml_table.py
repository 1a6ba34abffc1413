#!/usr/bin/env python3
"""Estimates of a REML run beside the parameter file's values (the simulation's truth in
the simulated herds' run folders), as a markdown table: component, truth, estimate, SE,
(estimate - truth) / SE.  Usage: reml_table.py RUN_FOLDER [TRUTH_PAR]"""
import os
import sys


def statements(path):
    out, cur = {}, None
    for line in open(path):
        code = line.split('#', 1)[0].split()
        if not code:
            continue
        if code[0].upper() == 'COVARIANCE':
            cur = code[1]
            out[cur] = [float(x) for x in code[2:]]
        elif cur and (code[0][0].isdigit() or code[0][0] in '-+.'):
            out[cur] += [float(x) for x in code]
        else:
            cur = None
    return out


def main():
    folder = sys.argv[1]
    truth = statements(sys.argv[2] if len(sys.argv) > 2 else os.path.join(folder, 'wombat.par'))
    est = statements(os.path.join(folder, 'estimates.par'))
    se = {}
    extra = []
    for line in open(os.path.join(folder, 'estimates.par')):
        if line.startswith('# SE '):
            w = line.split()
            se.setdefault(w[2], []).extend(float(x) for x in w[3:])
        elif line.startswith('# ') and ' SE ' in line and not line.startswith('# SE'):
            extra.append(line[2:].strip())
    print('| component | element | truth | estimate | SE | (est - truth) / SE |')
    print('|---|---|---|---|---|---|')
    for name, values in est.items():
        for k, v in enumerate(values):
            t = truth[name][k]
            s = se[name][k]
            z = (v - t) / s if s > 0 else float('nan')
            print(f'| {name} | {k + 1} | {t:g} | {v:.6g} | {s:.3g} | {z:+.2f} |')
    for e in extra:
        label, rest = e.rsplit(' SE ', 1)
        label, value = label.rsplit(' ', 1)
        print(f'| {label} | | | {value} | {rest} | |')


main()
