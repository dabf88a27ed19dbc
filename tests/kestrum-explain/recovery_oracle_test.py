#!/usr/bin/python3
"""kestrum-explain --recover judged against what can be proven to survive.

Originals are written by scipy (version 4, 6 and 7), GNU Octave (-v4, -v6,
-v7) and matio (versions 4, 6 and 7, through matio_rewrite): doubles as a
smooth random walk of 1 MiB and as random noise, single, integers, random
bytes, complex, char and logical arrays, and (scipy's and Octave's) a
sparse array. Each is damaged at random (a fixed
seed; half the places drawn over the file's bytes, half over its variables,
the small as often as the large, a third of those at a variable's first
byte) in five ways: cut short; 4 KiB pages zeroed and named lost in a GNU
ddrescue mapfile; pages scrambled and named lost in a plain list of ranges;
pages scrambled and not named; bits flipped.

The ideal is computed here from the original alone. A plain element
survives if all its stored bytes are in the file and none is named lost. A
compressed variable's inflated bytes survive if zlib inflates them from the
stream's bytes before its first lost one, or if they follow its last lost
byte and decoding can resume there: at the first true block boundary from
which the chance that random bits pass as the chain of block headers to the
stream's end, times the bit positions tried to reach it, is below 2^-32;
from there a byte is provable if it is a literal or a copy of provable
bytes (the deflate decoder here is written anew and checked against zlib).
Either way, a variable counts only while its header survives.

Checked for each damaged copy: every element reported recovered equals the
original; for cuts and named pages, every variable whose header survives
is located, and the elements reported recovered in it are exactly the
ideal's (values that cannot be proven are never claimed); where damage
is not named, nothing of a compressed variable that fails its checksum is
called recovered (plain data changed without a word is not judged: no one
can tell); the file written by --recover is read whole by
kestrum and by scipy, holds each intact variable as the original does and
each rebuilt one with its recovered elements and the fill value (NaN for
double and single, 0 otherwise) everywhere else, and nothing else.

usage: recovery_oracle_test.py KESTRUM_EXPLAIN KESTRUM [MATIO_REWRITE|-] [OCTAVE_CLI|-]
         [--share-table] [--copies N] [--seed N] [--keep DIR]

--share-table prints, for each kind of damage, the share of the original
elements that the ideal holds and that kestrum-explain recovered (or found
intact), and how many compressed variables decoding resumed in after a
loss; --copies sets how many copies of each original each kind makes (4 by
default), --seed the damage drawn, --keep DIR keeps the copies there.
"""
import argparse
import collections
import concurrent.futures
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import warnings
import zlib

import numpy as np
import scipy.io
import scipy.sparse

PAGE = 4096
UNBOUNDED = 1 << 62
KINDS = ("cut", "zeroed pages named in a mapfile", "scrambled pages named in a list",
         "scrambled pages not named", "flipped bits")
NAMED = KINDS[:3]  # the bytes lost are known: the end of the file, or named

# ---------------------------------------------------------------- deflate
LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
               99, 115, 131, 163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
             1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [e for e in range(1, 14) for _ in (0, 1)]
CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def huffman_table(lengths):
    """A table indexed by the next `bits` input bits (first bit lowest):
    symbol << 4 | code length, -1 where no code starts."""
    bits = max(lengths)
    counts = collections.Counter(l for l in lengths if l)
    next_code, code = {}, 0
    for length in range(1, bits + 1):
        code = (code + counts.get(length - 1, 0)) << 1
        next_code[length] = code
    table = [-1] * (1 << bits)
    for symbol, length in enumerate(lengths):
        if length:
            reversed_code = int(format(next_code[length], "0%db" % length)[::-1], 2)
            next_code[length] += 1
            table[reversed_code::1 << length] = [symbol << 4 | length] * (1 << (bits - length))
    return table, (1 << bits) - 1


FIXED_TABLES = (huffman_table([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8), huffman_table([5] * 30))


def complete_code_chance(count):
    """The chance that `count` random 3-bit code lengths (0: unused) make a
    complete prefix code: their Kraft sum, in 1/128ths, exactly 128."""
    sums = {0: 1.0}
    for _ in range(count):
        grown = collections.defaultdict(float)
        for total, chance in sums.items():
            for length in range(8):
                if total + (128 >> length if length else 0) <= 128:
                    grown[total + (128 >> length if length else 0)] += chance / 8
        sums = grown
    return sums.get(128, 0.0)


CODE_LENGTH_CHANCE = {n: complete_code_chance(n) for n in range(4, 20)}


def header_chance_log2(block_type, code_length_codes):
    """log2 of the chance that random bits pass as this block's header."""
    chance = math.log2(1 / 8)  # BFINAL, BTYPE
    if block_type == 0:
        return chance - 16
    if block_type == 2:
        return chance + 2 * math.log2(30 / 32) + math.log2(CODE_LENGTH_CHANCE[code_length_codes])
    return chance


class Inflated:
    """A zlib stream decoded: its output, its blocks [(first bit, log2 of
    the header's chance, first output byte)], the bit after its final
    block, and for each output byte the literal it is a copy of (itself
    for a literal), following copies of copies."""

    def __init__(self, stream):
        data = stream + bytes(8)
        out, origin, blocks = bytearray(), [], []
        pos, buf, cnt = 2, 0, 0  # past the 2-byte zlib header
        final = 0
        while not final:
            if cnt < 32:
                buf |= int.from_bytes(data[pos:pos + 4], "little") << cnt
                pos, cnt = pos + 4, cnt + 32
            start = pos * 8 - cnt
            final, block_type = buf & 1, (buf >> 1) & 3
            buf, cnt = buf >> 3, cnt - 3
            if block_type == 0:
                skip = cnt % 8
                at = pos - (cnt - skip) // 8
                length, = struct.unpack_from("<H", data, at)
                blocks.append((start, header_chance_log2(0, 0), len(out)))
                origin.extend(range(len(out), len(out) + length))
                out += data[at + 4:at + 4 + length]
                pos, buf, cnt = at + 4 + length, 0, 0
                continue
            codes = 0
            if block_type == 1:
                (lit, lit_mask), (dist, dist_mask) = FIXED_TABLES
            else:
                if cnt < 32:
                    buf |= int.from_bytes(data[pos:pos + 4], "little") << cnt
                    pos, cnt = pos + 4, cnt + 32
                nlit, ndist, codes = 257 + (buf & 31), 1 + ((buf >> 5) & 31), 4 + ((buf >> 10) & 15)
                buf, cnt = buf >> 14, cnt - 14
                code_lengths = [0] * 19
                for i in range(codes):
                    if cnt < 32:
                        buf |= int.from_bytes(data[pos:pos + 4], "little") << cnt
                        pos, cnt = pos + 4, cnt + 32
                    code_lengths[CODE_LENGTH_ORDER[i]] = buf & 7
                    buf, cnt = buf >> 3, cnt - 3
                table, mask = huffman_table(code_lengths)
                lengths = []
                while len(lengths) < nlit + ndist:
                    if cnt < 32:
                        buf |= int.from_bytes(data[pos:pos + 4], "little") << cnt
                        pos, cnt = pos + 4, cnt + 32
                    entry = table[buf & mask]
                    symbol, used = entry >> 4, entry & 15
                    buf, cnt = buf >> used, cnt - used
                    if symbol < 16:
                        lengths.append(symbol)
                    else:
                        extra, base = {16: (2, 3), 17: (3, 3), 18: (7, 11)}[symbol]
                        repeat = base + (buf & ((1 << extra) - 1))
                        buf, cnt = buf >> extra, cnt - extra
                        lengths += [lengths[-1] if symbol == 16 else 0] * repeat
                lit, lit_mask = huffman_table(lengths[:nlit])
                dist, dist_mask = huffman_table(lengths[nlit:]) if max(lengths[nlit:]) else ([], 0)
            blocks.append((start, header_chance_log2(block_type, codes), len(out)))
            while True:
                if cnt < 48:
                    buf |= int.from_bytes(data[pos:pos + 6], "little") << cnt
                    pos, cnt = pos + 6, cnt + 48
                entry = lit[buf & lit_mask]
                symbol = entry >> 4
                buf, cnt = buf >> (entry & 15), cnt - (entry & 15)
                if symbol < 256:
                    origin.append(len(out))
                    out.append(symbol)
                    continue
                if symbol == 256:
                    break
                symbol -= 257
                length = LENGTH_BASE[symbol] + (buf & ((1 << LENGTH_EXTRA[symbol]) - 1))
                buf, cnt = buf >> LENGTH_EXTRA[symbol], cnt - LENGTH_EXTRA[symbol]
                entry = dist[buf & dist_mask]
                buf, cnt = buf >> (entry & 15), cnt - (entry & 15)
                symbol = entry >> 4
                distance = DIST_BASE[symbol] + (buf & ((1 << DIST_EXTRA[symbol]) - 1))
                buf, cnt = buf >> DIST_EXTRA[symbol], cnt - DIST_EXTRA[symbol]
                source = len(out) - distance
                if distance >= length:
                    out += out[source:source + length]
                    origin += origin[source:source + length]
                else:  # the copy overlaps itself: each byte is the one `distance` back
                    repeats = length // distance + 1
                    out += (out[source:] * repeats)[:length]
                    origin += (origin[source:] * repeats)[:length]
        self.out = bytes(out)
        self.origin = np.array(origin, dtype=np.int64)
        self.blocks = blocks
        self.end_bit = pos * 8 - cnt

    def provable_after(self, first_bit):
        """A mask of the output bytes provable when decoding resumes at the
        first proven block boundary at or after `first_bit`; None if none is."""
        chain = [b for b in self.blocks if b[0] >= first_bit]
        if not chain:
            return None
        # The union bound over the positions tried, and over every position
        # the 2^20-bit window could try (its harmonic number, ln 2^20 + 0.5773).
        bound = math.log2(chain[0][0] - first_bit + 1) + math.log2(math.log(2 ** 20) + 0.5773)
        for _, chance, out_start in chain:
            bound += chance
            if bound < -32:
                return self.origin >= out_start
        return None


def self_test_inflated(stream, inflated, rnd):
    """The decoder against zlib: the same output; each block boundary found
    restarts zlib's raw inflate with the bytes before it as the window and
    yields the rest of the output; and from one boundary, with a random
    window, every byte called provable is decoded right."""
    problems = []
    expected = zlib.decompress(stream)
    if inflated.out != expected:
        problems.append("the decoder's output differs from zlib's")
    if (inflated.end_bit + 7) // 8 != len(stream) - 4:
        problems.append("the final block does not end before the checksum")
    whole = int.from_bytes(stream, "little")
    for index, (bit, _, out_start) in enumerate(inflated.blocks):
        shifted = (whole >> bit).to_bytes(len(stream) - bit // 8, "little")
        window = expected[max(0, out_start - 32768):out_start]
        if index % 3 and index != len(inflated.blocks) - 1:
            window = bytes(rnd.randrange(256) for _ in range(len(window)))
        rest = zlib.decompressobj(-15, zdict=window).decompress(shifted)
        provable = inflated.origin[out_start:] >= out_start
        decoded = np.frombuffer(rest[:len(expected) - out_start], np.uint8)
        truth = np.frombuffer(expected[out_start:], np.uint8)
        if len(decoded) != len(truth) or (index % 3 == 0 and not np.array_equal(decoded, truth)):
            problems.append("block %d at bit %d: zlib does not resume there" % (index, bit))
        elif np.any(decoded[provable] != truth[provable]):
            problems.append("block %d: bytes called provable decode otherwise" % index)
    return problems


# ---------------------------------------------------------------- MAT-files
ELEMENT_TYPES = {1: "i1", 2: "u1", 3: "i2", 4: "u2", 5: "i4", 6: "u4", 7: "f4", 9: "f8",
                 12: "i8", 13: "u8", 16: "u1", 17: "u2", 18: "u4"}
V4_TYPES = {0: "f8", 1: "f4", 2: "i4", 3: "i2", 4: "u2", 5: "u1"}


class Variable:
    """One variable of a file: where it is stored, where its header ends,
    and its parts (the data of each, in storage order), each (tag, first
    byte, element size, elements, numpy type), counted in `content`: the
    file's bytes for plain storage, the inflated element for compressed."""

    def __init__(self, name, header_end, parts, nan_fill, content, offset, end, stream=None):
        self.name, self.header_end, self.parts, self.nan_fill = name, header_end, parts, nan_fill
        self.content, self.offset, self.end = content, offset, end  # [offset, end): in the file
        self.stream = stream  # (file offset, bytes, its bytes)
        self._inflated = None

    @property
    def inflated(self):
        if self._inflated is None:
            self._inflated = Inflated(self.stream[2])
        return self._inflated

    def values(self):
        return [np.frombuffer(self.content[first:first + width * count], kind)
                for _, first, width, count, kind in self.parts]


def read_matrix(content, base, order):
    """A version 5 miMATRIX element's name, header end, parts and whether
    its class (double, single) fills with NaN, at `base` of `content`."""
    def element(at):
        first, second = struct.unpack_from(order + "II", content, at)
        if first >> 16:
            return first & 0xFFFF, first >> 16, at + 4, at + 8
        return first, second, at + 8, at + 8 + (second + 7) // 8 * 8
    _, _, flags_at, at = element(base + 8)
    flags, = struct.unpack_from(order + "I", content, flags_at)
    _, dims_bytes, dims_at, at = element(at)
    count = int(np.prod(struct.unpack_from(order + "%di" % (dims_bytes // 4), content, dims_at)))
    _, name_bytes, name_at, at = element(at)
    parts = []
    sparse = flags & 0xFF == 5  # row indices, column starts, values (and imaginary parts)
    for _ in range((3 if sparse else 1) + (1 if flags & 0x800 else 0)):
        data_type, size, data_at, next_at = element(at)
        width = int(ELEMENT_TYPES[data_type][1])
        assert sparse or size == count * width
        parts.append((at, data_at, width, size // width if sparse else count, order + ELEMENT_TYPES[data_type]))
        at = next_at
    name = content[name_at:name_at + name_bytes].decode("latin-1")
    return name, parts[0][0], parts, flags & 0xFF in (5, 6, 7)


def read_original(data):
    """The version ("4" or "5") and variables of a file whole and sound."""
    variables = []
    if len(data) >= 128 and data[126:128] in (b"IM", b"MI"):
        order = "<" if data[126:128] == b"IM" else ">"
        at = 128
        while at + 8 <= len(data):
            kind, size = struct.unpack_from(order + "II", data, at)
            if kind == 15:
                stream = data[at + 8:at + 8 + size]
                content = zlib.decompress(stream)
                variables.append(Variable(*read_matrix(content, 0, order), content, at,
                                          at + 8 + size, (at + 8, size, stream)))
            else:
                variables.append(Variable(*read_matrix(data, at, order), data, at, at + 8 + size))
            at += 8 + size
        return "5", variables
    at = 0
    while at + 20 <= len(data):
        order = "<" if struct.unpack_from("<i", data, at)[0] in range(0, 100) else ">"
        mopt, rows, columns, imaginary, name_length = struct.unpack_from(order + "5i", data, at)
        kind = V4_TYPES[mopt % 100 // 10]
        data_at, count = at + 20 + name_length, rows * columns
        parts = [(data_at + k * count * int(kind[1]),) * 2 + (int(kind[1]), count, order + kind)
                 for k in range(2 if imaginary else 1)]
        variables.append(Variable(data[at + 20:data_at - 1].decode("latin-1"), data_at, parts,
                                  kind[0] == "f" and mopt % 10 != 1, data, at,
                                  data_at + len(parts) * count * int(kind[1])))
        at = variables[-1].end
    return "4", variables


def elements(values):
    """A loaded array's parts in storage order, as numbers."""
    if scipy.sparse.issparse(values):
        values = values.tocsc()
        return [values.indices, values.indptr] + elements(values.data)
    if values.dtype.kind == "U":
        values = np.vectorize(ord, otypes=[np.uint32])(values)
    flat = values.ravel(order="F")
    return [flat.real, flat.imag] if flat.dtype.kind == "c" else [flat]


def load(path):
    """A file's variables as scipy reads them. The values judged are read
    from their stored bytes (read_original): here scipy reads the file
    whole, and gives each variable's shape and class. Characters stored as
    16-bit codes (miUINT16) are read by their low bytes as Latin-1, which
    cannot fail (scipy's default, UTF-8, fails past code 127)."""
    codec = {"uint16_codec": "latin-1"} if scipy.io.matlab.matfile_version(path)[0] else {}
    with warnings.catch_warnings():  # about text of codes that are not whole numbers
        warnings.simplefilter("ignore", RuntimeWarning)
        loaded = scipy.io.loadmat(path, chars_as_strings=False, squeeze_me=False, **codec)
    return {k: v for k, v in loaded.items() if not k.startswith("__")}


# ---------------------------------------------------------------- the ideal
def overlapping(lost, start, end):
    """Ranges of `lost` (sorted [from, to)) that meet [start, end)."""
    return [(max(f, start), min(t, end)) for f, t in lost if f < end and t > start and start < end]


def ideal(variable, lost):
    """(For each part of `variable`, a mask of its elements that provably
    survive `lost`, or None where its header does not; whether decoding
    resumed after a loss.) The file's header is not needed: the tags tell
    the byte order, the checksums prove it."""
    resumed = None
    if variable.stream is None:
        def survives(start, end):
            return not overlapping(lost, start, end)
    else:
        start, size, stream = variable.stream
        if overlapping(lost, variable.offset, start):
            return None, False
        inside = overlapping(lost, start, start + size)
        known = np.ones(len(variable.content), bool)
        if inside:
            known[len(zlib.decompressobj().decompress(stream[:inside[0][0] - start])):] = False
            resumed = variable.inflated.provable_after((inside[-1][1] - start) * 8)
            if resumed is not None:
                known |= resumed

        def survives(start, end):
            return bool(known[start:end].all())
    if not survives(0 if variable.stream else variable.offset, variable.header_end):
        return None, False
    masks = []
    for tag, first, width, count, _ in variable.parts:
        if not survives(tag, first):
            masks.append(np.zeros(count, bool))
        elif variable.stream is None:
            mask = np.ones(count, bool)
            for f, t in overlapping(lost, first, first + width * count):
                mask[(f - first) // width:(t - 1 - first) // width + 1] = False
            masks.append(mask)
        else:
            masks.append(known[first:first + width * count].reshape(count, width).all(axis=1))
    return masks, resumed is not None


# ---------------------------------------------------------------- damage
def spot(original, rnd):
    """A byte to damage: half the time anywhere in the file, else in a
    variable drawn with equal chances (the small ones as often as the
    large), at its first byte one time in three, else anywhere in it."""
    if rnd.random() < 1 / 2:
        return rnd.randrange(len(original.data))
    v = rnd.choice(original.variables)
    return v.offset if rnd.random() < 1 / 3 else rnd.randrange(v.offset, v.end)


def damage(kind, original, rnd):
    """(damaged bytes, ranges named lost, mapfile text or None, ranges changed)."""
    data = original.data
    copy = bytearray(data)
    if kind == "cut":
        cut = max(1, spot(original, rnd))
        return bytes(copy[:cut]), [(cut, UNBOUNDED)], None, [(cut, UNBOUNDED)]
    if kind == "flipped bits":
        changed = []
        for _ in range(rnd.randrange(1, 4)):
            at = spot(original, rnd)
            copy[at] ^= 1 << rnd.randrange(8)
            changed.append((at, at + 1))
        return bytes(copy), [], None, sorted(set(changed))
    pages = sorted(set(spot(original, rnd) // PAGE for _ in range(rnd.randrange(1, 4))))
    changed = [(p * PAGE, min(len(data), (p + 1) * PAGE)) for p in pages]
    for start, end in changed:
        copy[start:end] = bytes(end - start) if kind.startswith("zeroed") else rnd.randbytes(end - start)
    if kind not in NAMED:
        return bytes(copy), [], None, changed
    if kind.startswith("zeroed"):
        lines = ["# Mapfile. Created by GNU ddrescue", "0x%08X     +" % 0, "#  pos  size  status"]
        at = 0
        for start, end in changed + [(len(data), len(data))]:
            if start > at:
                lines.append("0x%08X  0x%08X  +" % (at, start - at))
            if end > start:
                lines.append("0x%08X  0x%08X  %s" % (start, end - start, rnd.choice("-*/?")))
            at = end
    else:
        lines = ["%d %d" % (start, end - start) for start, end in changed]
    return bytes(copy), changed, "\n".join(lines) + "\n", changed


# ---------------------------------------------------------------- originals
def drawn_values(seed, sparse=True):
    """Variables of every kind the originals hold, drawn from `seed`; a
    sparse array among them where `sparse`."""
    rnd = np.random.default_rng(seed)
    walk = np.round(np.cumsum(rnd.standard_normal(131072)) * 64) / 64  # 1 MiB of doubles
    shapes = [(512, 256), (1024, 128), (256, 512)]
    return {
        "walk": walk.reshape(shapes[seed % 3], order="F"),
        "noise": rnd.standard_normal((60, 50)),
        "gain": np.cumsum(rnd.standard_normal(30000)).astype(np.float32).reshape(300, 100),
        "counts": rnd.integers(-40000, 40000, (300, 30)).astype([np.int32, np.int64][seed % 2]),
        "levels": np.cumsum(rnd.integers(-2, 3, 4000)).astype([np.int16, np.uint16][seed % 2])
                  .reshape(40, 100) + (seed % 2) * 200,
        "bytes": rnd.integers(0, 256, (1, 40000)).astype([np.uint8, np.int8][seed % 2]),
        "z": rnd.standard_normal(700) + 1j * np.cumsum(rnd.standard_normal(700)),
        "label": " ".join("record %d of walk %d" % (i, seed) for i in range(120)),
        "mask": rnd.random((100, 30)) < 0.3,
        "tail": np.arange(40.0).reshape(5, 8),
    } | ({"links": scipy.sparse.random(800, 600, density=0.01, format="csc", random_state=seed % 2**32,
                                        data_rvs=rnd.standard_normal)} if sparse else {})


def write_originals(work, matio_rewrite, octave):
    """Paths of the originals: scipy's and Octave's of one set of values,
    matio's of another."""
    values = drawn_values(20261214)
    v4 = {k: v for k, v in values.items() if k not in ("mask", "links")}
    paths = []
    for name, kind, chosen, compressed in (("scipy_v7", "5", values, True),
                                            ("scipy_v6", "5", values, False),
                                            ("scipy_v4", "4", v4, False)):
        paths.append(os.path.join(work, name + ".mat"))
        scipy.io.savemat(paths[-1], chosen, format=kind, do_compression=compressed)
    if octave:
        # Octave's version 4 holds doubles and text.
        script = ("load('%s'); save('-v7', '%s/octave_v7.mat'); save('-v6', '%s/octave_v6.mat'); "
                  "save('-v4', '%s/octave_v4.mat', 'walk', 'noise', 'z', 'label', 'tail');" % (
                      paths[1], work, work, work))
        subprocess.run([octave, "--no-gui", "--norc", "--quiet", "--eval", script], check=True,
                       timeout=120)
        paths += [os.path.join(work, "octave_v%s.mat" % v) for v in "764"]
    if matio_rewrite:
        source = os.path.join(work, "matio_source.mat")
        scipy.io.savemat(source, drawn_values(20261215, sparse=False))
        for version in "764":
            paths.append(os.path.join(work, "matio_v%s.mat" % version))
            subprocess.run([matio_rewrite, source, paths[-1], version], check=True,
                           stderr=subprocess.DEVNULL)
    return paths


# ---------------------------------------------------------------- judging
class Original:
    def __init__(self, path):
        self.path, self.label = path, os.path.basename(path)
        with open(path, "rb") as f:
            self.data = f.read()
        self.version, self.variables = read_original(self.data)
        self.values = load(path)

    def self_test(self, rnd):
        """The parser and decoder against scipy's and zlib's reading."""
        problems = []
        for v in self.variables:
            for index, (stored, truth) in enumerate(zip(v.values(), elements(self.values[v.name]))):
                if not np.array_equal(stored.astype(truth.dtype), truth):
                    problems.append("%s: part %d not read as scipy reads it" % (v.name, index))
            if v.stream:
                problems += ["%s: %s" % (v.name, p)
                             for p in self_test_inflated(v.stream[2], v.inflated, rnd)]
        if sorted(v.name for v in self.variables) != sorted(self.values):
            problems.append("not the variables scipy reads")
        return ["%s: %s" % (self.label, p) for p in problems]


def ranges_mask(ranges, count):
    """A mask of `count` elements from inclusive [first, last] ranges;
    None if a range is malformed."""
    mask = np.zeros(count, bool)
    for first, last in ranges:
        if not 0 <= first <= last < count:
            return None
        mask[first:last + 1] = True
    return mask


def spans(mask, limit=4):
    """The first runs of True in `mask`, as text."""
    edges = np.flatnonzero(np.diff(np.concatenate(([0], mask.astype(np.int8), [0]))))
    runs = ["[%d, %d]" % (a, b - 1) for a, b in zip(edges[::2], edges[1::2])]
    return ", ".join(runs[:limit]) + (" and %d more" % (len(runs) - limit) if len(runs) > limit else "")


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout, done.stderr


def examine(program, kestrum, path, mapfile):
    """Runs kestrum-explain --recover on the copy at `path`, and kestrum on
    what it wrote."""
    out = path[:-4] + "_recovered.mat"
    status, stdout, stderr = run([program, "--json", "--recover", out]
                                 + (["--bad-ranges", mapfile] if mapfile else []) + [path])
    read = run([kestrum, out]) if os.path.exists(out) else None
    return status, stdout, stderr, path, out, read


def claimed(found, counts):
    """(the elements a located variable is reported to hold, part by part;
    whether it goes into the recovered file; what is wrong with the report)."""
    if found["fault"] is None:
        return [np.ones(c, bool) for c in counts], True, []
    recovery = found.get("recovery")
    if recovery is None:
        return [np.zeros(c, bool) for c in counts], False, ["damaged, and no recovery reported"]
    parts = recovery.get("parts") or []
    if not parts and not recovery.get("rebuilt"):
        return [np.zeros(c, bool) for c in counts], False, []
    if [p.get("elements") for p in parts] != counts or (
            len(parts) == 2 and parts[1].get("part") != "imaginary"):
        return None, False, ["recovery parts %s, not %s elements" % (
            [(p.get("part"), p.get("elements")) for p in parts], counts)]
    masks = [ranges_mask(p.get("ranges", []), c) for p, c in zip(parts, counts)]
    if any(m is None for m in masks):
        return None, False, ["ranges out of bounds: %s" % [p.get("ranges") for p in parts]]
    if [p.get("recovered") for p in parts] != [int(m.sum()) for m in masks]:
        return None, False, ["recovered counts %s, and ranges of %s elements" % (
            [p.get("recovered") for p in parts], [int(m.sum()) for m in masks])]
    # A sparse array whose indices do not all survive is reported part by
    # part, and not rebuilt: its values cannot be placed.
    if not recovery.get("rebuilt") and any(m.any() for m in masks) and not found.get("sparse"):
        return masks, False, ["elements recovered, and the variable not rebuilt"]
    return masks, bool(recovery.get("rebuilt")), []


def checksum_fails(variable, path):
    """Whether the damaged copy at `path` of a compressed variable's stream
    fails to inflate whole (its 2-byte header aside, which only names the
    method)."""
    start, size, stream = variable.stream
    with open(path, "rb") as f:
        damaged = f.read()
    try:
        return zlib.decompress(stream[:2] + damaged[start + 2:start + size]) != variable.inflated.out
    except zlib.error:
        return True


def judge(original, kind, lost, changed, result, tally):
    """The failures of one damaged copy; adds its elements, the ideal's
    and those recovered (or intact) to `tally`."""
    status, stdout, stderr, path, out, read = result
    failures = []
    try:
        document = json.loads(stdout)
    except ValueError:
        return ["exit status %d, no JSON report: %s" % (status, stderr.decode("utf-8", "replace")[-300:])]
    located = {v["offset"]: v for v in document.get("variables", [])}
    named = kind in NAMED
    stored, loaded, wanted = None, None, set()
    if read is not None:
        if read[0] != 0:
            failures.append("kestrum does not read the recovered file whole (exit status %d)" % read[0])
        try:
            with open(out, "rb") as f:
                # The values as stored: scipy makes a version 4 complex
                # element with a NaN imaginary part NaN in its real part.
                stored = {w.name: w.values() for w in read_original(f.read())[1]}
        except Exception as error:  # any failure to parse it is the finding
            failures.append("the recovered file cannot be parsed: %r" % error)
        try:
            loaded = load(out)
        except Exception as error:
            # Unless damage no one can tell made text of a variable copied
            # as intact that scipy rejects (UTF-16 codes it cannot decode).
            text_changed = any(original.values[v.name].dtype.kind == "U" and v.stream is None
                               and overlapping(changed, v.offset, v.end) for v in original.variables)
            if named or not text_changed:
                failures.append("scipy cannot read the recovered file: %r" % error)
    unlocated = []
    for v in original.variables:
        truth = v.values()
        counts = [len(part) for part in truth]
        touched = bool(overlapping(changed, v.offset, v.end))
        masks, resumed = ideal(v, lost) if named else (None, False)
        tally[0] += sum(counts)
        tally[1] += sum(int(m.sum()) for m in masks) if masks else 0
        tally[4] += resumed
        found = located.get(v.offset)
        if found is None or found.get("name") != v.name:
            if masks and any(m.any() for m in masks):
                unlocated.append("%s (%d)" % (v.name, sum(int(m.sum()) for m in masks)))
            continue
        if not named and v.stream is None and touched:
            continue  # plain data changed without a word: no one can tell
        reported, rebuilt, problems = claimed(found, counts)
        failures += ["%s: %s" % (v.name, p) for p in problems]
        if reported is None:
            continue
        tally[2] += sum(int(r.sum()) for r in reported)
        if rebuilt and found.get("repeatsNameOf") is None:
            wanted.add(v.name)
        if found["fault"] is None and named and touched and not found.get("verified"):
            failures.append("%s: reported intact, and bytes of it are lost" % v.name)
        if (found["fault"] is not None and not named and v.stream
                and any(r.any() for r in reported) and checksum_fails(v, path)):
            failures.append("%s: elements %s called recovered from a stream that fails its "
                            "checksum, no byte of it named lost" % (v.name, [spans(r) for r in reported]))
        for index, (m, r) in enumerate(zip(masks or [], reported)):
            if np.any(m & ~r):
                failures.append("%s: part %d: elements %s survive and are not recovered" % (
                    v.name, index, spans(m & ~r)))
            if np.any(r & ~m):
                failures.append("%s: part %d: elements %s called recovered, and not proven" % (
                    v.name, index, spans(r & ~m)))
        if not rebuilt or stored is None:
            continue
        held, expected = (loaded or {}).get(v.name), original.values[v.name]
        if v.name not in stored or (loaded is not None and (
                held is None or held.shape != expected.shape or held.dtype != expected.dtype)):
            failures.append("%s: in the recovered file as %s, not %s" % (
                v.name, None if held is None else (held.shape, held.dtype),
                (expected.shape, expected.dtype)))
            continue
        for index, (r, t, w) in enumerate(zip(reported, truth, stored[v.name])):
            if np.any(r & (w != t)):
                failures.append("%s: part %d: elements %s recovered and not the original's" % (
                    v.name, index, spans(r & (w != t))))
            fill = np.isnan(w) if v.nan_fill else w == 0
            if np.any(~r & ~fill):
                failures.append("%s: part %d: elements %s not recovered and not the fill value" % (
                    v.name, index, spans(~r & ~fill)))
    if unlocated:
        failures.append("not located, and elements of them survive: " + ", ".join(unlocated))
    if read is None and wanted:
        failures.append("no recovered file, and %s are intact or rebuilt (exit status %d: %s)" % (
            sorted(wanted), status, stderr.decode("utf-8", "replace")[-300:]))
    elif stored is not None and (wanted - set(stored) or (named and set(stored) - wanted)):
        failures.append("the recovered file holds %s, not the intact and rebuilt variables %s" % (
            sorted(stored), sorted(wanted)))
    return failures


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("kestrum")
    parser.add_argument("matio_rewrite", nargs="?", default="-")
    parser.add_argument("octave", nargs="?", default="-")
    parser.add_argument("--share-table", action="store_true")
    parser.add_argument("--copies", type=int, default=4)
    parser.add_argument("--seed", type=int, default=20261214)
    parser.add_argument("--keep", help="a folder to keep the damaged copies in")
    options = parser.parse_args()
    rnd = random.Random(options.seed)
    failures = []
    # elements, of them the ideal's, recovered, copies, streams resumed after a loss
    tallies = {kind: [0, 0, 0, 0, 0] for kind in KINDS}
    with tempfile.TemporaryDirectory() as temporary:
        work = options.keep or temporary
        os.makedirs(work, exist_ok=True)
        originals = [Original(p) for p in write_originals(
            work, None if options.matio_rewrite == "-" else options.matio_rewrite,
            None if options.octave == "-" else options.octave)]
        for original in originals:
            failures += original.self_test(rnd)
        jobs = []
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for original in originals:
                for k, kind in enumerate(KINDS):
                    for copy in range(options.copies):
                        damaged, lost, mapfile, changed = damage(kind, original, rnd)
                        stem = os.path.join(work, "%s_%d_%d" % (original.label[:-4], k, copy))
                        with open(stem + ".mat", "wb") as f:
                            f.write(damaged)
                        if mapfile:
                            with open(stem + ".map", "w") as f:
                                f.write(mapfile)
                        what = "%s, %s %s" % (original.label, kind, [
                            (a, b - a) if b < UNBOUNDED else "cut at %d" % a for a, b in changed])
                        jobs.append((original, kind, lost, changed, what, pool.submit(
                            examine, options.program, options.kestrum, stem + ".mat",
                            stem + ".map" if mapfile else None)))
            for original, kind, lost, changed, what, future in jobs:
                tallies[kind][3] += 1
                failures += ["%s: %s" % (what, f) for f in judge(
                    original, kind, lost, changed, future.result(), tallies[kind])]
    for failure in failures:
        print("FAIL:", failure)
    if options.share_table:
        print("%-34s %7s %11s %8s %10s %12s %8s" % ("damage", "copies", "elements", "ideal",
                                                     "recovered", "of the ideal", "resumed"))
        for kind, (total, best, got, copies, resumed) in tallies.items():
            shown = kind in NAMED
            print("%-34s %7d %11d %8s %9.1f%% %12s %8s" % (
                kind, copies, total, "%.1f%%" % (100 * best / total) if shown else "-",
                100 * got / total, "%.1f%%" % (100 * got / best) if shown and best else "-",
                resumed if shown else "-"))
    print("%d originals, %d damaged copies, %d failures" % (len(originals), len(jobs), len(failures)))
    return 1 if failures or len(originals) < 3 else 0


if __name__ == "__main__":
    sys.exit(main())
