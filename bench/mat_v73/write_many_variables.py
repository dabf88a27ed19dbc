#!/usr/bin/python3
"""Writes a version 7.3 MAT-file of many small variables: COUNT variables
v00000, v00001, ... each a 1x10 double array, in MATLAB's layout (h5py, a
512-byte user block with the MAT-file header). Reading it costs little data
and one plan per variable, so it measures what each variable costs beyond
its data: the reader process's round trips and what is held per variable.

usage: write_many_variables.py COUNT OUT
"""
import sys

import h5py
import numpy

HEADER = (b"MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Tue Dec  8 10:00:00 2026 "
          b"HDF5 schema 1.00 .").ljust(116, b" ") + b"\0" * 8 + b"\x00\x02" + b"IM"


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit():
        sys.exit(__doc__)
    count, path = int(sys.argv[1]), sys.argv[2]
    # MATLAB's 1x10 is HDF5's 10x1: HDF5 lists dimensions the other way round.
    values = numpy.arange(10, dtype=numpy.float64).reshape(10, 1)
    with h5py.File(path, "w", userblock_size=512, libver="earliest") as f:
        for i in range(count):
            dataset = f.create_dataset("v%05d" % i, data=values + i)
            dataset.attrs["MATLAB_class"] = numpy.bytes_(b"double")
    with open(path, "r+b") as f:
        f.write(HEADER)


if __name__ == "__main__":
    main()
