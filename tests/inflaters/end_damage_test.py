#!/usr/bin/python3
"""Damage at the end of compressed streams, from a few bytes to tens of
megabytes inflated: the Adler-32, the last deflate block, a stream that ends
before its element does, and bytes after the stream inside its element.
Every damaged file must fail kestrum ("Done" never follows) and
kestrum-explain (status 1, the variable damaged), and get the same report
from ISA-L on every stream (MAT_INFLATER=isal) as from zlib
(MAT_INFLATER=zlib). The intact originals must read whole through both.

usage: end_damage_test.py [--largest N] KESTRUM KESTRUM_EXPLAIN H5PY_WRITER_DIR

The files are written by scipy (version 7, one compressed element each) and
by h5py (version 7.3, a deflated chunked dataset). --largest caps the
number of elements of the largest array (the sanitizer build runs fewer).
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io

SIZES = [1, 7, 100, 2_000, 22_500, 250_000, 1_000_000, 3_500_000]


def values(count, rnd):
    """Half a random walk (long matches) and half noise (literals)."""
    walk = np.cumsum(rnd.standard_normal(count // 2 + 1))[: count // 2]
    noise = rnd.standard_normal(count - walk.size)
    return np.concatenate([walk, noise])


def changed_at_end(data, end, size, rnd, of=""):
    """A bit flipped in the Adler-32 of the stream ending at `end`, and one
    in the bytes just before it, in its last block."""
    checksum = bytearray(data)
    checksum[end - 1 - rnd.randrange(4)] ^= 1 << rnd.randrange(8)
    last_block = bytearray(data)
    last_block[end - 5 - rnd.randrange(min(32, size - 6))] ^= 1 << rnd.randrange(8)
    return {"Adler-32%s changed" % of: checksum, "last block%s changed" % of: last_block}


def v7_damages(data, rnd):
    """The one compressed element starts at 128: type 15, its size, the stream."""
    size = struct.unpack_from("<I", data, 132)[0]
    end = 136 + size
    assert struct.unpack_from("<I", data, 128)[0] == 15 and end == len(data)
    copies = changed_at_end(data, end, size, rnd)
    short = bytearray(data[:-1])
    struct.pack_into("<I", short, 132, size - 1)
    copies["element ends inside the stream"] = short
    extra = rnd.choice([1, 3, 8, 4096])
    longer = bytearray(data) + bytes(rnd.randrange(256) for _ in range(extra))
    struct.pack_into("<I", longer, 132, size + extra)
    copies["%d bytes after the stream in its element" % extra] = longer
    return copies


def write_v73(path, array, writer_dir):
    sys.path.insert(0, writer_dir)
    import write_h5py_fixtures as h5
    mat = h5.MatFile(path)
    chunk = min(array.size, 65_536)
    h5.numeric(mat.file, "x", array, [1, array.size], chunks=(chunk, 1),
               compression="gzip")
    mat.close()
    import h5py
    with h5py.File(path, "r") as f:
        ds = f["x"]
        last = ds.id.get_chunk_info(ds.id.get_num_chunks() - 1)
        # HDF5 addresses count from the end of the user block.
        return f.userblock_size + last.byte_offset, last.size


def v73_damages(data, chunk_offset, chunk_size, rnd):
    return changed_at_end(data, chunk_offset + chunk_size, chunk_size, rnd, " of the last chunk")


def run(program, path, inflater):
    env = dict(os.environ, MAT_INFLATER=inflater)
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    done = subprocess.run([program, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=600)
    return done.returncode, done.stdout


def main():
    args = sys.argv[1:]
    largest = SIZES[-1]
    if args[:1] == ["--largest"] and len(args) > 1:
        largest, args = int(args[1]), args[2:]
    if len(args) != 3:
        sys.exit(__doc__)
    kestrum, explain, writer_dir = args
    rnd = random.Random(19)
    gen = np.random.default_rng(19)
    problems = []
    damaged = runs = 0
    with tempfile.TemporaryDirectory() as work:
        for count in [n for n in SIZES if n <= largest]:
            array = values(count, gen)
            v7 = os.path.join(work, "v7-%d.mat" % count)
            scipy.io.savemat(v7, {"x": array.reshape(1, -1)}, do_compression=True)
            v73 = os.path.join(work, "v73-%d.mat" % count)
            chunk_offset, chunk_size = write_v73(v73, array, writer_dir)
            with open(v7, "rb") as f:
                v7_data = f.read()
            with open(v73, "rb") as f:
                v73_data = f.read()
            cases = [(v7, "version 7, %d doubles, intact" % count, False),
                     (v73, "version 7.3, %d doubles, intact" % count, False)]
            for what, copy in list(v7_damages(v7_data, rnd).items()) + \
                    list(v73_damages(v73_data, chunk_offset, chunk_size, rnd).items()):
                kind = "v73" if "chunk" in what else "v7"
                path = os.path.join(work, "%s-%d-%d.mat" % (kind, count, len(cases)))
                with open(path, "wb") as f:
                    f.write(copy)
                cases.append((path, "%s, %d doubles: %s" % (
                    "version 7.3" if kind == "v73" else "version 7", count, what), True))
            for path, label, is_damaged in cases:
                damaged += is_damaged
                by_isal, by_zlib = run(kestrum, path, "isal"), run(kestrum, path, "zlib")
                explained = [run(explain, path, inflater)[0] for inflater in ("isal", "zlib")]
                runs += 4
                said_done = [r[1].endswith(b"Done\n") for r in (by_isal, by_zlib)]
                if by_isal != by_zlib:
                    problems.append("%s: ISA-L and zlib differ (status %d and %d)" % (
                        label, by_isal[0], by_zlib[0]))
                if is_damaged and any(said_done):
                    problems.append("%s: kestrum says Done" % label)
                if is_damaged and explained != [1, 1]:
                    problems.append("%s: kestrum-explain exits %s, not 1" % (label, explained))
                if not is_damaged and (not all(said_done) or explained != [0, 0]):
                    problems.append("%s: not read whole (kestrum-explain %s)" % (label, explained))
            for path, _, _ in cases:
                os.remove(path)
    for problem in problems:
        print(problem)
    print("%d damaged files, %d runs, %d problems" % (damaged, runs, len(problems)))
    return 1 if problems or damaged == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
