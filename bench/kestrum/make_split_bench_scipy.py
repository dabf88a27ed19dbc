#!/usr/bin/python3
"""The scipy-written file of bench/split_benchmark.sh: four columns of a
random walk of 24,000,000 doubles (192 MB each), version 7 (scipy's
savemat with do_compression: each variable one zlib stream).

usage: make_split_bench_scipy.py DIR
"""
import os
import sys

import numpy as np
import scipy.io


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rnd = np.random.default_rng(3)
    walks = {"w%d" % k: np.cumsum(rnd.standard_normal(24_000_000)).reshape(-1, 1) for k in range(1, 5)}
    partial = os.path.join(sys.argv[1], "split-walk-scipy-v7.mat.partial")
    with open(partial, "wb") as f:
        scipy.io.savemat(f, walks, do_compression=True)
    os.rename(partial, os.path.join(sys.argv[1], "split-walk-scipy-v7.mat"))


if __name__ == "__main__":
    main()
