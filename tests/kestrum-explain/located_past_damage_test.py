#!/usr/bin/python3
"""kestrum-explain on version 4 and 5 files damaged as disks and transfers
damage them, checked against the intact original: a page of zeros at
several places (the header's page too), 4,096 zeros appended, random bytes
appended.

For each damaged copy, every variable of the original whose bytes the
damage did not touch must be located at its offset, reported intact and
salvaged byte for byte as the original holds it; no variable may be
located where the original has none; each stretch located past must end
where an original variable starts, and the text report must say so
("located again at offset ..."); appended bytes must be one finding
("4,096 bytes of zeros after the last variable, from offset ..."); and the
JSON report must be valid against the schema.

usage: located_past_damage_test.py KESTRUM_EXPLAIN SCHEMA FIXTURE_DIR

The originals are the writers' fixtures in FIXTURE_DIR (matio and Octave,
versions 4, 6 and 7) and files written here by scipy with enough
variables for a 4 KiB page to fall among them, including a plain struct
and cell whose nested arrays look like variables but for their names.
"""
import json
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io

try:
    import jsonschema
except ImportError:
    jsonschema = None

PAGE = 4096


def scipy_originals(directory):
    rnd = np.random.default_rng(7)
    values = {"m%d" % i: rnd.standard_normal((40 + 9 * i, 12)) for i in range(6)}
    values["words"] = "located again"
    values["counts"] = np.arange(3000, dtype=np.int32).reshape(100, 30)
    values["z"] = rnd.standard_normal(500) + 1j * rnd.standard_normal(500)
    nested = {"f%d" % i: rnd.standard_normal(60 + i) for i in range(30)}
    values["record"] = nested
    values["pile"] = np.array([[rnd.standard_normal(80) for _ in range(20)]], dtype=object)
    values["tail"] = np.ones((7, 7))
    v4 = {k: v for k, v in values.items() if isinstance(v, np.ndarray) and v.dtype != object}
    paths = []
    for name, kind, chosen in (("scipy_v4", "4", v4), ("scipy_v6", "5", values),
                               ("scipy_v7", "5", values)):
        path = os.path.join(directory, name + ".mat")
        scipy.io.savemat(path, chosen, format=kind, do_compression=name.endswith("v7"))
        paths.append(path)
    return paths


def run(program, args):
    return subprocess.run([program] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def examine(program, path, salvage=None):
    args = ["--json", path] + (["--salvage", salvage, "--force"] if salvage else [])
    done = run(program, args)
    return done.returncode, json.loads(done.stdout)


def damaged_copies(data, rnd):
    """(what, bytes, damaged range or None for appended bytes)."""
    window = PAGE if len(data) >= 3 * PAGE else 64
    starts = sorted(set([0] + [rnd.randrange(len(data)) // window * window for _ in range(6)]))
    for start in starts:
        end = min(start + window, len(data))
        copy = bytearray(data)
        copy[start:end] = bytes(end - start)
        if copy != data:
            yield "zeros over [%d, %d)" % (start, end), bytes(copy), (start, end)
    yield "4096 zeros appended", data + bytes(PAGE), None
    yield "1000 random bytes appended", data + bytes(rnd.randrange(256) for _ in range(1000)), None


def check(program, validator, original, data, variables, what, copy, touched, work):
    failures = []

    def fail(message):
        failures.append("%s, %s: %s" % (os.path.basename(original), what, message))

    path = os.path.join(work, "damaged.mat")
    out = os.path.join(work, "salvaged.mat")
    with open(path, "wb") as f:
        f.write(copy)
    if os.path.exists(out):
        os.remove(out)
    version = variables[0]["version"]
    status, document = examine(program, path, out)
    untouched = [v for v in variables
                 if touched is None or v["offset"] + v["storedBytes"] <= touched[0]
                 or v["offset"] >= touched[1]]
    if status == 2:
        # Refused only when nothing could be kept: a version 4 file's first
        # record gone, or no variable left whole.
        if not untouched or (version == "4" and touched[0] == 0):
            return failures
        fail("not examined: %s" % document.get("reason"))
        return failures
    if validator is not None:
        errors = sorted(validator.iter_errors(document), key=str)
        if errors:
            fail("not valid against the schema: %s" % errors[0].message)
    # Damage that must be noticed: appended bytes, a header's version or
    # byte order, a tag or record header. Zeros in plain data may pass.
    head = 20 if version == "4" else 8
    overlaps = lambda start, end: touched is None or (touched[0] < end and start < touched[1])
    header_hit = version == "5" and overlaps(124, 128)
    if status not in (0, 1) or (status != 1 and (
            touched is None or header_hit
            or any(overlaps(v["offset"], v["offset"] + head) for v in variables))):
        fail("exit status %d" % status)
    located = {v["offset"]: v for v in document["variables"]}
    original_at = {v["offset"]: v for v in variables}
    for v in untouched:
        found = located.get(v["offset"])
        if found is None or found["name"] != v["name"] or found["fault"] is not None:
            fail("variable %s at %d not located intact: %s" % (v["name"], v["offset"], found))
    for offset in located:
        if offset not in original_at:
            fail("a variable located at %d, where the original has none" % offset)
    text = run(program, [path]).stdout.decode("utf-8", "replace")
    for stretch in document["skipped"]:
        if stretch["locatedAgainAt"] not in original_at:
            fail("located again at %d, where the original has no variable" % stretch["locatedAgainAt"])
        line = "located again at offset 0x%X after %s bytes that could not be parsed" % (
            stretch["locatedAgainAt"], "{:,}".format(stretch["bytes"]))
        if line not in text:
            fail("the text report lacks %r" % line)
    if touched is None:
        expected = {"at": len(data), "bytes": len(copy) - len(data), "zeros": "zeros" in what}
        if document["trailing"] != expected or document["skipped"]:
            fail("trailing %s and skipped %s, not %s" % (document["trailing"], document["skipped"],
                                                        expected))
        line = "%s bytes %s after the last variable, from offset 0x%X" % (
            "{:,}".format(expected["bytes"]),
            "of zeros" if expected["zeros"] else "that could not be parsed", len(data))
        if line not in text:
            fail("the text report lacks %r" % line)
    elif header_hit and document["fileFault"] is None:
        fail("the header was zeroed, and the file is not reported damaged")
    # The salvage holds each untouched variable's bytes as the original does.
    if any(v["fault"] is None for v in document["variables"]):
        if not os.path.exists(out):
            fail("nothing salvaged: %s" % document.get("salvage"))
            return failures
        status, salvaged = examine(program, out)
        with open(out, "rb") as f:
            kept = f.read()
        by_name = {v["name"]: kept[v["offset"]:v["offset"] + v["storedBytes"]]
                   for v in salvaged["variables"] if v["fault"] is None}
        for v in untouched:
            if by_name.get(v["name"]) != data[v["offset"]:v["offset"] + v["storedBytes"]]:
                fail("variable %s not salvaged as the original holds it" % v["name"])
    return failures


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, schema_path, fixture_dir = sys.argv[1:]
    validator = None
    if jsonschema is not None:
        with open(schema_path) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
    rnd = random.Random(20261213)
    failures, copies, originals = [], 0, 0
    with tempfile.TemporaryDirectory() as work:
        paths = scipy_originals(work)
        paths += sorted(os.path.join(fixture_dir, n) for n in os.listdir(fixture_dir)
                        if n.endswith(".mat") and ("_v4_" in n or "_v6_" in n or "_v7_" in n))
        for original in paths:
            status, document = examine(program, original)
            if status != 0 or not document["variables"]:
                continue  # damage is judged against an intact original with variables
            for v in document["variables"]:
                v["version"] = document["version"]
            with open(original, "rb") as f:
                data = f.read()
            originals += 1
            for what, copy, touched in damaged_copies(data, rnd):
                copies += 1
                failures += check(program, validator, original, data, document["variables"], what,
                                  copy, touched, work)
    for failure in failures:
        print("FAIL:", failure)
    print("%d originals, %d damaged copies, %d failures" % (originals, copies, len(failures)))
    return 1 if failures or originals < 10 else 0


if __name__ == "__main__":
    sys.exit(main())
