#!/usr/bin/python3
"""kestrum-explain on version 7.3 files cut short, checked against the intact
original: the cuts fall all over the file, densely over its last part, where
libhdf5 puts the root group's index (its B-tree nodes, symbol table nodes and
heap of names) among and after the data.

For every cut, what the original says each variable needs is compared with
the report and the salvage (--json --salvage):

- every variable whose index entry the cut leaves whole (the B-tree nodes on
  the way to it and its symbol table node up to its entry) is located at its
  object header;
- it is reported with its name exactly when the heap header and its name
  lie before the cut, and with no name (and a made-up name for the salvage)
  otherwise;
- every located variable whose own bytes (those libhdf5 reads for it, as h5py
  reads it) lie before the cut is intact, or whole but for its name;
- nothing is located where the original has no variable, and no name is
  given to an object other than the one the original gives it;
- every variable reported intact, or whole but for its name, is in the
  salvage under its name or its made-up one, and reads there, with h5py, as
  the original does: attributes, values, and what its references lead to;
  the salvage holds nothing else;
- the JSON report is valid against the schema;
- with the heap of names scrambled and named lost, --recover writes every
  variable under its made-up name, as the original, and names none;
- on every other cut, --recover writes what the salvage holds and every
  variable it rebuilds, under its name or its made-up one; a rebuilt
  dataset holds the original's values where the report says they are
  recovered and the fill value elsewhere.

A root group of the newer kind (a fractal heap) cannot be read by hand: the
cuts of such a file check only that nothing is reported intact that is not.

usage: v73_cut_index_test.py KESTRUM_EXPLAIN SCHEMA [MAT73_FROM_MAT]

The originals are written here: by h5py in MATLAB's layout (write_h5py_fixtures
.py), one with many variables of every kind and one with enough for the root
group's B-tree to grow a second level; by matio (MAT73_FROM_MAT, when given,
rewriting a file scipy writes); and by h5py with the newer groups.
"""
import io
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io
import scipy.sparse

try:
    import h5py
except ImportError:
    sys.exit(77)
try:
    import jsonschema
except ImportError:
    jsonschema = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mat_v73"))
import write_h5py_fixtures as fx  # noqa: E402

WRITERS_GROUPS = ("#refs#", "#subsystem#")


# Originals -----------------------------------------------------------------

def h5py_many(path, rnd):
    """Variables of every kind, named so that the heap of names moves late."""
    m = fx.MatFile(path)
    for i in range(40):
        name = "series_%02d_value" % i
        kind = i % 8
        if kind == 0:
            fx.numeric(m.file, name, rnd.standard_normal(30 + 11 * i), [1, 30 + 11 * i])
        elif kind == 1:
            fx.numeric(m.file, name, rnd.standard_normal(400), [20, 20], chunks=(5, 20),
                       compression="gzip")
        elif kind == 2:
            fx.char(m.file, name, "text of variable %d" % i)
        elif kind == 3:
            fx.numeric(m.file, name, rnd.integers(-9000, 9000, 60), [6, 10], cls="int16",
                       dtype="<i2")
        elif kind == 4:
            fx.complex_double(m.file, name, rnd.standard_normal(12), rnd.standard_normal(12), [3, 4])
        elif kind == 5:
            fx.sparse(m.file, name, 9, 7, [(1, 0, 2.5), (8, 3, -1.5), (4, 6, 7.0)])
        elif kind == 6:
            fx.struct(m.file, name, [("alpha", fx.scalar(float(i))), ("beta", fx.text("b%d" % i))])
        else:
            fx.cell(m, m.file, name, [1, 3], [fx.scalar(float(i)), fx.text("c%d" % i),
                                              fx.scalar(-float(i))])
    fx.logical(m.file, "flags_of_run", rnd.integers(0, 2, 24), [4, 6])
    fx.struct_array(m, m.file, "records_array", [1, 2], [("p", [fx.scalar(1.5), fx.scalar(2.5)])])
    m.close()


def h5py_wide(path, rnd):
    """Enough variables for the root group's B-tree to have two levels."""
    m = fx.MatFile(path)
    for i in range(180):
        fx.numeric(m.file, "w%03d" % i, rnd.standard_normal(3), [1, 3])
    m.close()


def matio_file(path, program, work, rnd):
    """scipy writes a version 7 file that matio rewrites as version 7.3."""
    values = {"m%02d" % i: rnd.standard_normal((25 + 3 * i, 2)) for i in range(20)}
    values["counts"] = np.arange(300, dtype=np.int32).reshape(10, 30)
    values["label"] = "cut short"
    values["record"] = {"x": np.arange(4.0), "y": "why"}
    values["pile"] = np.array([[rnd.standard_normal(5), "two"]], dtype=object)
    values["sp"] = scipy.sparse.csc_matrix(np.diag(np.arange(1.0, 6.0)))
    values["z"] = rnd.standard_normal(7) + 1j * rnd.standard_normal(7)
    source = os.path.join(work, "matio_source.mat")
    scipy.io.savemat(source, values)
    subprocess.run([program, source, path, "none"], check=True, stdout=subprocess.DEVNULL)


def h5py_newer_groups(path, rnd):
    """The root group in a fractal heap, as h5py writes it when asked."""
    m = fx.MatFile.__new__(fx.MatFile)
    m.path, m.refs, m.ref_count = path, None, 0
    m.file = h5py.File(path, "w", userblock_size=512, libver="latest")
    for i in range(20):
        fx.numeric(m.file, "newer_%02d" % i, rnd.standard_normal(40 + i), [1, 40 + i])
    m.close()


# What the original says ----------------------------------------------------

class Recorder(io.RawIOBase):
    """A file in memory that records the ranges libhdf5 reads while `on`."""

    def __init__(self, data):
        super().__init__()
        self.data, self.pos, self.reads, self.on = data, 0, [], False

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, pos, whence=0):
        self.pos = pos if whence == 0 else self.pos + pos if whence == 1 else len(self.data) + pos
        return self.pos

    def tell(self):
        return self.pos

    def readinto(self, buffer):
        n = max(0, min(len(buffer), len(self.data) - self.pos))
        buffer[:n] = self.data[self.pos:self.pos + n]
        if self.on and n:
            self.reads.append(self.pos + n)
        self.pos += n
        return n


def read_everything(f, obj, seen):
    """Reads an object whole as h5py reads it: attributes, members, values and
    what its references lead to."""
    address = h5py.h5o.get_info(obj.id).addr
    if address in seen:
        return
    seen.add(address)
    for key in obj.attrs:
        obj.attrs[key]
    if isinstance(obj, h5py.Group):
        for key in obj:
            read_everything(f, obj[key], seen)
        return
    values = obj[()]
    if obj.dtype == h5py.ref_dtype:
        for ref in np.asarray(values).ravel():
            read_everything(f, f[ref], seen)


def variables_of(data):
    """Each variable: its name, the offset of its object header, and the end
    of the bytes libhdf5 reads for it (an upper bound: libhdf5 reads 512
    bytes ahead for an object header)."""
    with h5py.File(io.BytesIO(data), "r") as f:
        base = f.userblock_size
        names = [n for n in f if n not in WRITERS_GROUPS]
        addresses = {n: h5py.h5o.get_info(f[n].id).addr + base for n in f}
    found = {}
    for name in names:
        recorder = Recorder(data)
        with h5py.File(recorder, "r") as f:  # a fresh cache for each
            list(f.keys())  # the root group's index, read before recording
            recorder.on = True
            read_everything(f, f[name], set())
            recorder.on = False
        found[name] = {"address": addresses[name], "needs": max(recorder.reads)}
    writers = set(addresses[n] for n in WRITERS_GROUPS if n in addresses)
    return found, writers


def root_index(data, variables):
    """For a root group with a symbol table: where each entry's index ends
    (the B-tree nodes' headers and child addresses on the way, the symbol
    table node's header and entries up to its own) and where its name ends
    (the heap's header, and its name with its NUL). None for other groups."""
    base = 512
    offsets, lengths = data[base + 13], data[base + 14]
    if data[base + 8] > 1 or (offsets, lengths) != (8, 8):
        return None
    u = lambda at, size=8: int.from_bytes(data[at:at + size], "little")
    entry = base + 24 + 4 * offsets
    if u(entry + 16, 4) != 1:
        return None
    tree, heap = base + u(entry + 24), base + u(entry + 32)
    heap_end = heap + 8 + 2 * lengths + offsets
    heap_data = base + u(heap + 8 + 2 * lengths)
    by_address = {v["address"]: name for name, v in variables.items()}
    index = {}

    def walk(node, needs):
        assert data[node:node + 4] == b"TREE"
        level, used = data[node + 5], u(node + 6, 2)
        head = node + 8 + 2 * offsets
        for i in range(used):
            pointer = head + lengths + i * (lengths + offsets)
            child_needs = max(needs, pointer + offsets)
            if level > 0:
                walk(base + u(pointer), child_needs)
                continue
            symbols = base + u(pointer)
            assert data[symbols:symbols + 4] == b"SNOD"
            for j in range(u(symbols + 6, 2)):
                at = symbols + 8 + j * 40
                name_at = heap_data + u(at)
                name_end = data.index(b"\0", name_at) + 1
                address = base + u(at + 8)
                if address in by_address:
                    index[by_address[address]] = {"located": max(child_needs, at + 40),
                                                  "named": max(heap_end, name_end)}
        return level

    levels = walk(tree, 0)
    assert set(index) == set(variables)
    return {"entries": index, "levels": levels, "names": heap_data}


# Comparing the salvage ------------------------------------------------------

def same(a, fa, b, fb, seen):
    """True if object `a` of file `fa` reads as `b` of `fb` does."""
    key = (h5py.h5o.get_info(a.id).addr, h5py.h5o.get_info(b.id).addr)
    if key in seen:
        return True
    seen.add(key)
    if sorted(a.attrs) != sorted(b.attrs):
        return False
    for name in a.attrs:
        x, y = a.attrs[name], b.attrs[name]
        if isinstance(x, np.ndarray) and x.dtype == object:
            if len(x) != len(y) or not all(np.array_equal(p, q) for p, q in zip(x.ravel(), y.ravel())):
                return False
        elif not np.array_equal(x, y):
            return False
    if isinstance(a, h5py.Group) or isinstance(b, h5py.Group):
        return (isinstance(a, h5py.Group) and isinstance(b, h5py.Group) and sorted(a) == sorted(b)
                and all(same(a[k], fa, b[k], fb, seen) for k in a))
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    x, y = a[()], b[()]
    if a.dtype == h5py.ref_dtype:
        return all(same(fa[p], fa, fb[q], fb, seen)
                   for p, q in zip(np.asarray(x).ravel(), np.asarray(y).ravel()))
    return np.array_equal(x, y)


# The check of one cut -------------------------------------------------------

def run(program, path, out, option="--salvage"):
    done = subprocess.run([program, "--json", path, option, out, "--force"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, json.loads(done.stdout)


def rebuilt_differs(a, b, ranges):
    """What is wrong with dataset `b`, rebuilt from `a` with the elements in
    `ranges` (linear, MATLAB's order) recovered: a value there that is not
    the original's, or one elsewhere that is not the fill value."""
    if a.shape != b.shape or a.dtype != b.dtype or dict(a.attrs) != dict(b.attrs):
        return "it is stored otherwise than the original"
    recovered = np.zeros(a.size, dtype=bool)
    for first, last in ranges:
        recovered[first:last + 1] = True
    x, y = a[()], b[()]
    for old, new in ([(x[n].ravel(), y[n].ravel()) for n in x.dtype.names] if x.dtype.names
                     else [(x.ravel(), y.ravel())]):
        if not np.array_equal(old[recovered], new[recovered]):
            return "a recovered element is not the original's"
        rest = new[~recovered]
        if not (np.isnan(rest) if rest.dtype.kind == "f" else rest == 0).all():
            return "an element not recovered holds no fill value"
    return None


def check_recovery(program, original, located, path, work, fail, tally):
    """--recover on the cut file: the new file holds what the salvage does and
    every variable rebuilt, under its name or the one made up for it; a
    rebuilt dataset holds the original's values where the report says they
    are recovered, and the fill value elsewhere."""
    out = os.path.join(work, "recovered.mat")
    if os.path.exists(out):
        os.remove(out)
    _, document = run(program, path, out, "--recover")
    real_of = {v["index"]: real for real, v in located.items()}
    expected = {}
    for v in document["variables"]:
        real = real_of.get(v["index"])
        recovery = v.get("recovery") or {}
        if real is None or not (v["fault"] is None or v["salvageName"] is not None or recovery.get("rebuilt")):
            continue
        name = v["name"] or "unnamed_at_0x%X" % located[real]["offset"]
        expected[name] = (real, recovery if v["fault"] is not None and recovery.get("rebuilt") else None)
    if not expected:
        return
    if not os.path.exists(out):
        fail("--recover wrote nothing: %s" % document.get("recovery"))
        return
    with h5py.File(io.BytesIO(original["data"]), "r") as fa, h5py.File(out, "r") as fb:
        held = set(n for n in fb if n not in WRITERS_GROUPS)
        if held != set(expected):
            fail("the recovery holds %s, not %s" % (sorted(held), sorted(expected)))
        for name, (real, recovery) in sorted(expected.items()):
            if name not in fb:
                continue
            if recovery is None:
                if not same(fa[real], fa, fb[name], fb, set()):
                    fail("%s copied as %s does not read as the original" % (real, name))
                continue
            tally["rebuilt, name lost" if name.startswith("unnamed_at_") else "rebuilt"] += 1
            parts = recovery["parts"]
            if isinstance(fa[real], h5py.Dataset) and parts and parts[0]["part"] in ("real", "values") \
                    and len(parts) <= 2 and fa[real].dtype != h5py.ref_dtype:
                why = rebuilt_differs(fa[real], fb[name], parts[0]["ranges"])
                if why:
                    fail("%s rebuilt as %s: %s" % (real, name, why))


def check_cut(program, validator, original, variables, index, cut, work, tally, recover):
    failures = []
    label = "%s cut at %d" % (os.path.basename(original["path"]), cut)

    def fail(message):
        failures.append("%s: %s" % (label, message))

    path, out = os.path.join(work, "cut.mat"), os.path.join(work, "salvaged.mat")
    with open(path, "wb") as f:
        f.write(original["data"][:cut])
    if os.path.exists(out):
        os.remove(out)
    status, document = run(program, path, out)
    if status != 1 and not (status == 2 and not document.get("examined")):
        fail("exit status %d" % status)
    # Refused only when libhdf5 cannot open even the start of the file.
    if not document.get("examined"):
        return failures + (["%s: not examined: %s" % (label, document["reason"])] if cut > 4096 else [])
    errors = list(validator.iter_errors(document)) if validator is not None else []
    if errors:
        fail("not valid against the schema: %s" % min(errors, key=str).message)
    by_address = {v["address"]: name for name, v in variables.items()}
    located = {}
    in_name_order = sorted(variables)
    for v in document["variables"]:
        if v["offset"] == 0 and not v["described"] and document["stop"] is None:
            # Listed by libhdf5, in name order, and its object not read.
            located[in_name_order[v["index"]]] = v
            continue
        if v["offset"] in original["writers"] and v["name"] is None and not v["described"] \
                and "may be the writer's #refs#" in v["fault"]["what"]:
            continue  # the writer's own group, its name and object lost, said to be maybe that
        if v["offset"] not in by_address:
            fail("a variable located at %d, where the original has none: %s" % (v["offset"], v))
            continue
        real = by_address[v["offset"]]
        if v["name"] is not None and v["name"] != real:
            fail("the object of %s reported as %r" % (real, v["name"]))
        located[real] = v
    for name, v in sorted(variables.items()):
        found = located.get(name)
        entry = index["entries"][name] if index else None
        if entry and entry["located"] <= cut and found is None:
            fail("%s not located, though its index entry lies before the cut" % name)
        if found is None:
            continue
        if entry and (found["name"] is not None) != (entry["named"] <= cut):
            fail("%s reported with name %r, its name ending at %d" % (name, found["name"], entry["named"]))
        whole = found["fault"] is None or found["salvageName"] is not None
        if v["needs"] <= cut and not whole:
            fail("%s lies whole before the cut and is reported %s" % (name, found["fault"]))
        if found["salvageName"] is not None and found["salvageName"] != "unnamed_at_0x%X" % v["address"]:
            fail("%s to be salvaged as %s" % (name, found["salvageName"]))
        if found["salvageName"] is not None:
            tally["made-up names"] += 1
        elif found["fault"] is None and document["stop"] is not None:
            tally["intact, located by hand"] += 1
    if document["stop"] is not None and document["variables"]:
        tally["index partly lost"] += 1
    if recover:
        check_recovery(program, original, located, path, work, fail, tally)
    # The salvage holds what was reported salvageable, as the original has it.
    kept = {v["salvageName"] or v["name"]: real for real, v in located.items()
            if v["fault"] is None or v["salvageName"] is not None}
    if not kept:
        return failures
    if not os.path.exists(out):
        fail("nothing salvaged: %s" % document["salvage"])
        return failures
    with h5py.File(io.BytesIO(original["data"]), "r") as fa, h5py.File(out, "r") as fb:
        held = set(n for n in fb if n not in WRITERS_GROUPS)
        if held != set(kept):
            fail("the salvage holds %s, not %s" % (sorted(held), sorted(kept)))
        for name in sorted(held & set(kept)):
            if not same(fa[kept[name]], fa, fb[name], fb, set()):
                fail("%s salvaged as %s does not read as the original" % (kept[name], name))
    return failures


def check_names_lost(program, original, variables, index, work):
    """The whole file with the start of its heap of names scrambled and named
    lost: --recover writes every variable it writes under the name made up
    from where it lies (no name read from that heap is proven), reading as
    the original does; the report gives no name, gives each made-up name
    the recovery holds, and counts what it holds."""
    failures = []
    data = bytearray(original["data"])
    start = index["names"]
    for i in range(start, min(start + 64, len(data))):
        data[i] ^= 0x5A
    path, lost, out = (os.path.join(work, n) for n in ("names_lost.mat", "names_lost.txt", "names_lost_out.mat"))
    with open(path, "wb") as f:
        f.write(data)
    with open(lost, "w") as f:
        f.write("%d 64\n" % start)
    done = subprocess.run([program, "--json", "--bad-ranges", lost, "--recover", out, "--force", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    document = json.loads(done.stdout)
    named = [v["name"] for v in document["variables"] if v["name"] is not None]
    if named:
        failures.append("%s, names lost: names given: %s" % (original["path"], named[:3]))
    made_up = set(v["madeUpName"] for v in document["variables"] if v["madeUpName"] is not None)
    counted = document["recovery"]["copied"] + document["recovery"]["rebuilt"]
    by_address = {"unnamed_at_0x%X" % v["address"]: name for name, v in variables.items()}
    with h5py.File(io.BytesIO(original["data"]), "r") as fa, h5py.File(out, "r") as fb:
        held = set(n for n in fb if n not in WRITERS_GROUPS)
        if not held or not held <= set(by_address):
            failures.append("%s, names lost: the recovery holds %s" % (original["path"], sorted(held)[:3]))
        if held != made_up or counted != len(held):
            failures.append("%s, names lost: the recovery holds %d variables, the report names %d and counts %d"
                            % (original["path"], len(held), len(made_up), counted))
        for name in sorted(held & set(by_address)):
            if not same(fa[by_address[name]], fa, fb[name], fb, set()):
                failures.append("%s, names lost: %s does not read as %s" % (original["path"], name,
                                                                              by_address[name]))
    return failures


def cuts_of(original, variables, index, rnd):
    """About 150 cuts: at and just before the ends that matter (of an index
    entry, of a name, of a variable's own bytes), evenly over the part of
    the file after the first of those ends in its last quarter, and at
    random places."""
    size = len(original["data"])
    ends = [v["needs"] for v in variables.values()]
    if index:
        for entry in index["entries"].values():
            ends += [entry["located"], entry["named"]]
    ends = sorted(set(e + d for e in ends for d in (-1, 0) if 512 < e + d < size))
    cuts = set(rnd.sample(ends, min(len(ends), 60)))
    tail = min([e for e in ends if e >= size * 3 // 4] or [size * 3 // 4])
    cuts.update(range(tail, size, max(1, (size - tail) // 60)))
    cuts.update(rnd.randrange(600, size) for _ in range(30))
    return sorted(cuts)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    program, schema_path = sys.argv[1:3]
    matio = sys.argv[3] if len(sys.argv) == 4 and sys.argv[3] else None
    validator = None
    if jsonschema is not None:
        with open(schema_path) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
    rnd = random.Random(20261214)
    values = np.random.default_rng(5)
    failures, cuts = [], 0
    tally = {"made-up names": 0, "intact, located by hand": 0, "index partly lost": 0, "rebuilt": 0,
             "rebuilt, name lost": 0}
    levels = 0
    with tempfile.TemporaryDirectory() as work:
        writers = [("h5py_many.mat", h5py_many), ("h5py_wide.mat", h5py_wide),
                   ("h5py_newer_groups.mat", h5py_newer_groups)]
        if matio:
            writers.append(("matio.mat", lambda path, r: matio_file(path, matio, work, r)))
        for name, write in writers:
            path = os.path.join(work, name)
            write(path, values)
            with open(path, "rb") as f:
                original = {"path": path, "data": f.read()}
            status, _ = run(program, path, os.path.join(work, "whole.mat"))
            if status != 0:
                failures.append("%s: the original is not intact (status %d)" % (name, status))
                continue
            variables, original["writers"] = variables_of(original["data"])
            index = root_index(original["data"], variables)
            if index:
                levels = max(levels, index["levels"])
                failures += check_names_lost(program, original, variables, index, work)
            elif "newer" not in name:
                failures.append("%s: its root group has no symbol table" % name)
            for cut in cuts_of(original, variables, index, rnd):
                cuts += 1
                # Every other cut also recovered.
                failures += check_cut(program, validator, original, variables, index, cut, work, tally,
                                      cuts % 2 == 0)
    # The cuts reached what they are for.
    for what, count in tally.items():
        if count == 0:
            failures.append("no cut gave a report with %s" % what)
    if levels == 0:
        failures.append("no original has a root group B-tree of two levels")
    for failure in failures:
        print("FAIL:", failure)
    print("%d cuts, %d failures; %s" % (cuts, len(failures), tally))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
