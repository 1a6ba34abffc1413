#!/usr/bin/python3
"""pandas reference for the Table load benchmark: read growth.csv with every cell as
text, then the growth layout's conversions (dates at 11 and 13 in the format of the first
non-empty cell, numbers at 14, 16, 17, 23, 24, 27, the animal ID at 1 trimmed).

Run with Debian's /usr/bin/python3 (python3-pandas). Prints one key=value line.
"""
import os
import resource
import sys
import time

import pandas as pd

DATE_POSITIONS = (11, 13)
NUMBER_POSITIONS = (14, 16, 17, 23, 24, 27)
ID_POSITION = 1


def load(path):
    df = pd.read_csv(path, dtype=str, keep_default_na=False, encoding="utf-8")
    df.isetitem(ID_POSITION, df.iloc[:, ID_POSITION].str.strip())
    for p in NUMBER_POSITIONS:
        df.isetitem(p, pd.to_numeric(df.iloc[:, p], errors="coerce"))
    for p in DATE_POSITIONS:
        df.isetitem(p, pd.to_datetime(df.iloc[:, p], errors="coerce", infer_datetime_format=True))
    return df


def main():
    path = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    mb = os.path.getsize(path) / 1e6
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        df = load(path)
        best = min(best, time.perf_counter() - t0)
        rows, cols = df.shape
        missing = int(df.iloc[:, 24].isna().sum())
        del df
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print("rows=%d cols=%d mb=%.1f seconds=%.3f rows_per_s=%.0f mb_per_s=%.1f peak_mb=%.1f threads=1 "
          "a_bf_missing=%d" % (rows, cols, mb, best, rows / best, mb / best, peak, missing))


if __name__ == "__main__":
    main()
