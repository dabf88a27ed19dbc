#!/usr/bin/python3
"""Writes the intact compressed MAT-files the damage oracle starts from, each
NAME.mat beside NAME.streams: one "offset length" line per compressed
stream in it (a version 7 element's data, a version 7.3 deflated chunk),
and in OUTPUT_DIRECTORY/seeds a few damage scripts for each to start from.

usage: make_oracle_originals.py OUTPUT_DIRECTORY

Uses tests/mat_v73/write_h5py_fixtures.py and
tests/inflaters/compressed_streams.py of this tree.

Version 7 files by scipy, one variable or several of every kind; version
7.3 files by h5py in MATLAB's layout, with deflated chunked datasets.
Streams from a few bytes to about a megabyte inflated, so that both
inflaters' paths are taken.
"""
import os
import struct
import sys

import numpy as np
import scipy.io
import scipy.sparse


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
    sys.path[:0] = [os.path.join(tests, "mat_v73"), os.path.join(tests, "inflaters")]
    import compressed_streams
    import write_h5py_fixtures as h5
    rnd = np.random.default_rng(6)
    walk = np.cumsum(rnd.standard_normal(150 * 150)).reshape(150, 150)
    files = {
        "v7-walk-150x150": {"walk": walk},
        "v7-noise-120x120": {"noise": rnd.standard_normal((120, 120))},
        "v7-ramp-1-mb": {"ramp": np.tile(np.arange(256.0), 512).reshape(512, 256)},
        "v7-kinds": {
            "scalar": np.array([[3.5]]),
            "counts": rnd.integers(-300, 300, (40, 25)).astype(np.int16),
            "text": np.array(["damaged or not"]),
            "flags": rnd.random((9, 9)) > 0.5,
            "z": rnd.standard_normal((30, 4)) + 1j * rnd.standard_normal((30, 4)),
            "sparse": scipy.sparse.random(60, 50, density=0.05, random_state=6, format="csc"),
            "cell": np.array([[np.arange(5.0), "abc"]], dtype=object),
            "record": {"a": np.eye(4), "b": "field"},
        },
    }
    written = []
    for name, variables in files.items():
        path = os.path.join(out, name + ".mat")
        scipy.io.savemat(path, variables, do_compression=True)
        written.append((path, compressed_streams.streams_of(path)))
    for name, count, chunk in (("v73-walk", 40_000, 16_384), ("v73-small-chunks", 3_000, 256)):
        path = os.path.join(out, name + ".mat")
        mat = h5.MatFile(path)
        values = np.cumsum(rnd.standard_normal(count))
        h5.numeric(mat.file, "x", values, [1, count], chunks=(chunk, 1), compression="gzip")
        h5.numeric(mat.file, "k", rnd.integers(0, 9, 500).astype("<i4"), [1, 500], cls="int32",
                   dtype="<i4", chunks=(100, 1), compression="gzip")
        mat.close()
        written.append((path, compressed_streams.streams_of(path)))
    written.sort()
    seeds = os.path.join(out, "seeds")
    os.makedirs(seeds, exist_ok=True)
    for index, (path, streams) in enumerate(written):
        assert streams, path
        with open(path[:-4] + ".streams", "w") as f:
            f.writelines("%d %d\n" % stream for stream in streams)
        # The fuzz target's operations: kind, position, length, value, stream.
        # A bit flipped near a stream's end, bytes set inside one, the file
        # cut inside one, a page zeroed.
        for n, (kind, position) in enumerate(((0x30, 7), (0x11, 1000), (0x13, 300), (0x02, 600))):
            script = bytes([index]) + struct.pack("<BIBBB", kind, position, 5, 0x40, n)
            with open(os.path.join(seeds, "%s-%d" % (os.path.basename(path)[:-4], n)), "wb") as f:
                f.write(script)
    print("%d originals, %d streams" % (len(written), sum(len(s) for _, s in written)))


if __name__ == "__main__":
    main()
