#!/usr/bin/python3
"""kestrum-explain --recover on sparse arrays whose row indices or column
starts are damaged where the examination itself finds them wrong: each
case's report names the fault, calls none of the indices it involves
recovered, does not rebuild the array, and the file it writes reads whole in
kestrum and in scipy (h5py for version 7.3).

usage: sparse_damage_test.py KESTRUM_EXPLAIN KESTRUM
"""
import os
import struct
import subprocess
import sys
import tempfile

import h5py
import numpy as np
import scipy.io
import scipy.sparse

PAGE = 4096
HEADER_73 = (b"MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Sun Dec 13 10:00:00 2026 HDF5 schema 1.00 ."
             .ljust(116, b" ") + b"\0" * 8 + b"\x00\x02IM")


def links():
    """An 800x600 sparse array of 4,800 entries."""
    m = scipy.sparse.random(800, 600, density=0.01, format="csc", random_state=33,
                            data_rvs=np.random.default_rng(33).standard_normal)
    m.sort_indices()
    return m


def v6_parts(data):
    """File offsets of the row indices' and column starts' data in a
    version 6 file whose only variable is the sparse array."""
    at = 128 + 8
    offsets = []
    for _ in range(5):  # flags, dimensions, name, row indices, column starts
        kind, size = struct.unpack_from("<II", data, at)
        if kind >> 16:
            offsets.append(at + 4)
            at += 8
        else:
            offsets.append(at + 8)
            at += 8 + (size + 7) // 8 * 8
    return offsets[3], offsets[4]


def write_v73(path, m):
    with h5py.File(path, "w", userblock_size=512, libver="earliest") as f:
        g = f.create_group("links")
        g.attrs["MATLAB_class"] = np.bytes_(b"double")
        g.attrs["MATLAB_sparse"] = np.uint64(m.shape[0])
        g.create_dataset("ir", data=m.indices.astype("<u8"))
        g.create_dataset("jc", data=m.indptr.astype("<u8"))
        g.create_dataset("data", data=m.data)
        ir_at = g["ir"].id.get_offset()
    with open(path, "r+b") as out:
        out.write(HEADER_73)
    return ir_at


def reads_whole(kestrum, path, v73):
    """Why the file at `path` does not read whole, or None."""
    done = subprocess.run([kestrum, path], capture_output=True, timeout=60)
    if done.returncode != 0:
        return "kestrum: exit status %d: %s" % (done.returncode, done.stdout.decode(errors="replace")[-200:])
    try:
        if v73:
            with h5py.File(path, "r") as f:
                for name in f:
                    if isinstance(f[name], h5py.Group):
                        [f[name][k][()] for k in f[name]]
                    else:
                        f[name][()]
        else:
            loaded = scipy.io.loadmat(path)
            for value in loaded.values():
                if scipy.sparse.issparse(value):
                    value.tocsc().check_format(full_check=True)
    except Exception as error:  # any failure to read it is the finding
        return "%s: %r" % ("h5py" if v73 else "scipy", error)
    return None


def main():
    program, kestrum = sys.argv[1:3]
    m = links()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        original = os.path.join(work, "original.mat")
        scipy.io.savemat(original, {"links": m}, format="5", do_compression=False)
        with open(original, "rb") as f:
            data = f.read()
        rows_at, starts_at = v6_parts(data)
        cases = []

        def case(name, damaged, fault, not_claimed, options=(), v73=False):
            path = os.path.join(work, name + ".mat")
            with open(path, "wb") as f:
                f.write(damaged)
            cases.append((name, path, fault, not_claimed, list(options), v73))

        flipped = bytearray(data)
        flipped[starts_at + 14 * 4 + 1] ^= 0x02  # column start 14 grows by 512
        case("v6-column-start-flipped", flipped, "column starts not rising at column 14",
             "column starts: recovered 601 of 601")
        beyond = bytearray(data)
        struct.pack_into("<i", beyond, rows_at + 100 * 4, 4194623)
        case("v6-row-index-beyond-the-rows", beyond, "stored element 100 has a row index beyond the array's 800 rows",
             "row indices: recovered 4,800 of 4,800")
        scrambled = bytearray(data)
        page = (rows_at + 8000) // PAGE * PAGE
        scrambled[page:page + PAGE] = np.random.default_rng(7).integers(0, 256, PAGE, np.uint8).tobytes()
        case("v6-row-indices-scrambled-unnamed", scrambled, "do not make a sparse array",
             "row indices: recovered 4,800 of 4,800")
        zeroed = bytearray(data)
        page = (starts_at + 104 * 4 + PAGE - 1) // PAGE * PAGE
        zeroed[page:page + PAGE] = bytes(PAGE)
        case("v6-column-starts-zeroed-assumed-lost", zeroed, "do not make a sparse array",
             "column starts: recovered 601 of 601", ["--assume-zero-pages-lost"])
        v73 = os.path.join(work, "original73.mat")
        ir_at = write_v73(v73, m)
        with open(v73, "rb") as f:
            beyond73 = bytearray(f.read())
        struct.pack_into("<Q", beyond73, ir_at + 100 * 8, 8796093022335)
        case("v73-contiguous-row-index-beyond-the-rows", beyond73,
             "stored element 100 has a row index beyond the array's 800 rows",
             "row indices: recovered 4,800 of 4,800", v73=True)

        for name, path, fault, not_claimed, options, is73 in cases:
            out = path[:-4] + "-recovered.mat"
            done = subprocess.run([program, "--recover", out] + options + [path], capture_output=True, timeout=120)
            report = done.stdout.decode(errors="replace")
            problems = []
            if done.returncode != 1:
                problems.append("exit status %d, not 1: %s" % (done.returncode, done.stderr.decode(errors="replace")))
            if fault not in report or "not rebuilt: its row indices and column starts do not make a sparse array" \
                    not in report:
                problems.append("the report does not say the indices do not make a sparse array (%r)" % fault)
            if not_claimed in report:
                problems.append("indices found wrong are called recovered: %r" % not_claimed)
            if not os.path.exists(out):
                problems.append("no recovered file")
            else:
                why = reads_whole(kestrum, out, is73)
                if why:
                    problems.append("the recovered file does not read whole: " + why)
            failures += ["%s: %s" % (name, p) for p in problems]
            if problems:
                print(report)
    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (len(cases) - len({f.split(":")[0] for f in failures}),
                                    len({f.split(":")[0] for f in failures})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
