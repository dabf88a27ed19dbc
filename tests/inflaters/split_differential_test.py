#!/usr/bin/python3
"""Reports with a large read on two threads against one: kestrum and
kestrum-explain must say the same (status, output, errors) with every
direct read tried on two threads (MAT_INFLATE_SPLIT=always) as on one
(MAT_INFLATE_SPLIT=never), ISA-L inflating every stream.

The files: every compressed version 7 file in the directories given, and
damaged copies of each whose largest stream is changed around its middle
(where the second thread starts: a byte before, a byte after) and in its
Adler-32; and written here, version 7 files of one array of a million
doubles (random, and a random walk), whole and with damage in the block
before the middle, just after it, well after it, in the Adler-32, and cut
short after the middle.

usage: split_differential_test.py KESTRUM KESTRUM_EXPLAIN LEAK_SUPPRESSIONS DIR...
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

from compressed_streams import v7_streams


def is_compressed_v7(path):
    with open(path, "rb") as f:
        head = f.read(136)
    if len(head) < 136 or not head.startswith(b"MATLAB ") or head[124:126] in (b"\x00\x02", b"\x02\x00"):
        return False
    return bool(v7_streams(open(path, "rb").read()))


def element(kind, payload):
    pad = (8 - len(payload) % 8) % 8
    return struct.pack("<II", kind, len(payload)) + payload + bytes(pad)


def v7_file(values):
    """A version 7 MAT-file of one compressed column of doubles, `x`."""
    matrix = (element(6, struct.pack("<II", 6, 0)) + element(5, struct.pack("<ii", len(values), 1)) +
              element(1, b"x") + element(9, struct.pack("<%dd" % len(values), *values)))
    stream = zlib.compress(struct.pack("<II", 14, len(matrix)) + matrix, 6)
    header = b"MATLAB 5.0 MAT-file, written by the split differential".ljust(116, b" ")
    header += bytes(8) + struct.pack("<H", 0x0100) + b"IM"
    return header + struct.pack("<II", 15, len(stream)) + stream


def synthetic(rnd):
    count = 1_000_000
    noise = [rnd.random() * 1e6 for _ in range(count)]
    walk, at = [], 0.0
    for _ in range(count):
        at += rnd.gauss(0, 1)
        walk.append(round(at * 4096) / 4096)
    files = {}
    for name, values in (("random", noise), ("walk", walk)):
        data = v7_file(values)
        size = struct.unpack_from("<I", data, 132)[0]
        middle = 136 + size // 2
        files[name] = data
        for label, at, flip in (("block before", middle - 3000, 0x10), ("just after", middle + 5, 0x01),
                                ("well after", middle + 60000, 0x80), ("Adler-32", len(data) - 2, 0x01)):
            copy = bytearray(data)
            copy[at] ^= flip
            files["%s, %s changed" % (name, label)] = bytes(copy)
        files[name + ", cut after the middle"] = data[:middle + 200000]
    return files


def damaged_around_middle(data):
    streams = v7_streams(data)
    if not streams:
        return {}
    offset, length = max(streams, key=lambda s: s[1])
    copies = {}
    for label, at in (("before the middle", offset + length // 2 - 64), ("after the middle", offset + length // 2 + 64),
                      ("Adler-32", offset + length - 2)):
        if offset + 2 <= at < min(offset + length, len(data)):
            copy = bytearray(data)
            copy[at] ^= 0x20
            copies[label] = bytes(copy)
    return copies


def run(program, path, split, suppressions):
    env = dict(os.environ)
    env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" + suppressions
    env["MAT_INFLATER"] = "isal"
    env["MAT_INFLATE_SPLIT"] = split
    done = subprocess.run(program + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=300)
    return done.returncode, done.stdout, done.stderr


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    kestrum, explain, suppressions, dirs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    rnd = random.Random(31)
    paths = sorted(os.path.join(d, name) for d in dirs if os.path.isdir(d)
                   for name in os.listdir(d) if os.path.isfile(os.path.join(d, name)))
    fixtures = [path for path in paths if is_compressed_v7(path)]
    programs = [[kestrum], [explain]]
    compared = disagreements = 0
    with tempfile.TemporaryDirectory() as work:
        variants = []
        for path in fixtures:
            variants.append((path, path))
            with open(path, "rb") as f:
                data = f.read()
            for label, copy in damaged_around_middle(data).items():
                copy_path = os.path.join(work, "%d.mat" % len(variants))
                with open(copy_path, "wb") as f:
                    f.write(copy)
                variants.append((copy_path, "%s (%s changed)" % (path, label)))
        for label, data in synthetic(rnd).items():
            copy_path = os.path.join(work, "%d.mat" % len(variants))
            with open(copy_path, "wb") as f:
                f.write(data)
            variants.append((copy_path, label))
        for path, label in variants:
            for program in programs:
                one = run(program, path, "never", suppressions)
                two = run(program, path, "always", suppressions)
                compared += 1
                if one != two:
                    disagreements += 1
                    print("%s, %s: one thread status %d, last line %r; two threads status %d, last line %r" % (
                        label, os.path.basename(program[0]), one[0], one[1].splitlines()[-1:], two[0],
                        two[1].splitlines()[-1:]))
    print("%d compressed fixtures, %d files in all, %d reports compared, %d disagreements" % (
        len(fixtures), len(variants), compared, disagreements))
    if not fixtures:
        print("no compressed fixtures found")
        return 1
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
