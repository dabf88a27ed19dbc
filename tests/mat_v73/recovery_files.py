"""The version 7.3 files of the recovery test, written and read with h5py.

write DIRECTORY
    Writes DIRECTORY/original.mat: variables of every storage a recovery
    reads (chunked and deflated, chunked plain, contiguous; double, single,
    complex, int16, char, logical; edge chunks; a chunk index of several
    nodes), and a cell and a struct of such members (listed in layout.txt
    as CONTAINER/INDEX). Every dataset is created before any data is written,
    so that the root group's names and the object headers lie before the
    data. Writes DIRECTORY/layout.txt, where everything lies:
        data OFFSET BYTES                          every stored data extent
        var NAME HEADER KIND DEFLATED ELEMENT_BYTES RANK DIMS... CHUNK...
        chunk OFFSET BYTES ORIGIN...               after a chunked var
        extent OFFSET BYTES                        after a contiguous var
    with dimensions in HDF5's order (MATLAB's reversed).

write-references DIRECTORY
    Writes DIRECTORY/references.mat, cells whose references lead round in
    a circle or twice to one array (see write_references).

check ORIGINAL EXPECTED
    Reads each new file EXPECTED names with h5py and checks it against
    ORIGINAL. EXPECTED holds, for each file:
        file PATH
        intact NAME                   equal to the original's
        rebuilt NAME FIRST LAST ...   the original's values in the ranges
                                      (linear, MATLAB's order), the fill
                                      value (NaN, or 0) elsewhere
        members NAME                  a rebuilt cell or struct: each member
                                      empty, or the original's values with
                                      NaN where they are not recovered
    and the file holds exactly those variables. Exits 1 naming what differs.
"""
import os
import sys

import h5py
import numpy as np

HEADER_TEXT = b"MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Tue Dec  8 10:00:00 2026 HDF5 schema 1.00 ."


def stored_shape(dims):
    return tuple(reversed(dims))


def write(directory):
    path = os.path.join(directory, "original.mat")
    rng = np.random.default_rng(73)
    f = h5py.File(path, "w", userblock_size=512, libver="earliest")

    def values(count, dtype="<f8"):
        # Values with some repetition, so that chunks deflate to sizes of their own.
        return (np.round(rng.normal(size=count) * 40) / 4).astype(dtype)

    # (name, MATLAB class, MATLAB dims, stored dtype, chunks in MATLAB order or None, deflate, data)
    variables = [
        ("a_small", "double", [3, 4], "<f8", None, False, values(12)),
        ("b_deflate", "double", [125, 203], "<f8", [30, 25], True, values(125 * 203)),
        ("c_contiguous", "double", [150, 97], "<f8", None, False, values(150 * 97)),
        ("e_int16", "int16", [201, 150], "<i2", [40, 40], False,
         rng.integers(-3000, 3000, 201 * 150).astype("<i2")),
        ("f_single", "single", [40, 30, 20], "<f4", [16, 16, 8], True, values(24000, "<f4")),
        ("g_char", "char", [1, 3000], "<u2", [1, 500], True,
         rng.integers(65, 91, 3000).astype("<u2")),
        ("h_logical", "logical", [100, 100], "u1", [25, 25], True,
         (rng.random(10000) < 0.3).astype("u1")),
        ("i_many", "double", [400, 300], "<f8", [20, 20], True, values(120000)),
    ]
    complex_data = np.zeros(60 * 70, dtype=[("real", "<f8"), ("imag", "<f8")])
    complex_data["real"] = values(4200)
    complex_data["imag"] = values(4200)
    variables.append(("d_complex", "double", [60, 70], complex_data.dtype, [16, 16], True, complex_data))

    datasets = []
    for name, cls, dims, dtype, chunks, deflate, data in variables:
        options = {}
        if chunks is not None:
            options["chunks"] = stored_shape(chunks)
        if deflate:
            options["compression"] = "gzip"
        ds = f.create_dataset(name, shape=stored_shape(dims), dtype=dtype, **options)
        ds.attrs["MATLAB_class"] = np.bytes_(cls.encode())
        if cls in ("char", "logical"):
            ds.attrs["MATLAB_int_decode"] = np.int32(2 if cls == "char" else 1)
        datasets.append((ds, data.reshape(stored_shape(dims))))
    # A cell and a struct, each of a deflated chunked member and a plain one:
    # (container, member path, MATLAB dims, chunks or None, data).
    members = [("j_cell", "#refs#/r0", [80, 60], [20, 20], values(4800)),
               ("j_cell", "#refs#/r1", [50, 40], None, values(2000)),
               ("k_struct", "k_struct/x", [90, 120], [30, 30], values(10800)),
               ("k_struct", "k_struct/y", [40, 30], None, values(1200))]
    refs = f.create_group("#refs#")
    struct = f.create_group("k_struct")
    struct.attrs["MATLAB_class"] = np.bytes_(b"struct")
    fields = np.empty(2, dtype=object)
    fields[0], fields[1] = np.frombuffer(b"x", "S1"), np.frombuffer(b"y", "S1")
    struct.attrs.create("MATLAB_fields", fields, dtype=h5py.vlen_dtype(np.dtype("S1")))
    elements = []
    for _, member, dims, chunks, data in members:
        options = {"chunks": stored_shape(chunks), "compression": "gzip"} if chunks else {}
        element = f.create_dataset(member, shape=stored_shape(dims), dtype="<f8", **options)
        element.attrs["MATLAB_class"] = np.bytes_(b"double")
        datasets.append((element, data.reshape(stored_shape(dims))))
        if member.startswith("#refs#"):
            elements.append(element)
    cell = f.create_dataset("j_cell", data=np.array([[e.ref for e in elements]], dtype=h5py.ref_dtype).T,
                            dtype=h5py.ref_dtype)
    cell.attrs["MATLAB_class"] = np.bytes_(b"cell")
    for ds, data in datasets:
        ds[...] = data
    f.close()
    header = HEADER_TEXT.ljust(116, b" ") + b"\0" * 8 + b"\x00\x02" + b"IM"
    with open(path, "r+b") as out:
        out.write(header)

    f = h5py.File(path, "r")
    lines = []

    # Offsets in the file: libhdf5 gives those of chunks and object headers
    # from the end of the user block, and that of contiguous data from the
    # start of the file.
    base = f.userblock_size

    def extents(ds):
        if ds.chunks is None:
            return [(ds.id.get_offset(), ds.id.get_storage_size(), None)]
        found = []
        for i in range(ds.id.get_num_chunks()):
            info = ds.id.get_chunk_info(i)
            found.append((base + info.byte_offset, info.size, info.chunk_offset))
        return found

    def data_extents(name, obj):
        if isinstance(obj, h5py.Dataset):
            for offset, size, _ in extents(obj):
                if offset is not None and size > 0:
                    lines.append("data %d %d" % (offset, size))
    f.visititems(data_extents)
    # A container's members are named CONTAINER/INDEX; a container itself
    # is listed with its references (a cell) or alone (a struct).
    listed = [(name, name, deflate) for name, _, _, _, _, deflate, _ in variables]
    listed += [("j_cell", "j_cell", False), ("k_struct", "k_struct", False)]
    counted = {}
    for container, member, _, chunks, _ in members:
        counted[container] = counted.get(container, -1) + 1
        listed.append(("%s/%d" % (container, counted[container]), member, chunks is not None))
    for name, member, deflate in listed:
        ds = f[member]
        if isinstance(ds, h5py.Group):
            lines.append("var %s %d group 0 0 0" % (name, base + h5py.h5o.get_info(ds.id).addr))
            continue
        kind = "chunked" if ds.chunks is not None else "contiguous"
        chunks = ds.chunks if ds.chunks is not None else ds.shape
        lines.append("var %s %d %s %d %d %d %s %s" % (
            name, base + h5py.h5o.get_info(ds.id).addr, kind, int(deflate), ds.dtype.itemsize, len(ds.shape),
            " ".join(str(d) for d in ds.shape), " ".join(str(c) for c in chunks)))
        for offset, size, origin in extents(ds):
            if origin is None:
                lines.append("extent %d %d" % (offset, size))
            else:
                lines.append("chunk %d %d %s" % (offset, size, " ".join(str(o) for o in origin)))
    f.close()
    with open(os.path.join(directory, "layout.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


def linear(ds):
    """The dataset's values in MATLAB's order (HDF5's row-major order)."""
    data = ds[()]
    if data.dtype.names:
        return data["real"].ravel(), data["imag"].ravel()
    return (data.ravel(),)


def members(f, name):
    """The members of the cell or struct NAME, in MATLAB's order."""
    container = f[name]
    if isinstance(container, h5py.Group):
        return [container[field] for field in sorted(container.keys())]
    return [f[ref] for ref in container[()].ravel()]


def member_differs(path, name, got, was, rebuilt):
    """What is wrong with the member GOT of the new file: unless rebuilt,
    anything unlike the original WAS; if rebuilt, a value neither the
    original's nor the fill value, where it is not written empty."""
    if rebuilt and got.attrs.get("MATLAB_empty"):
        return []
    if got.shape != was.shape:
        return ["%s: a member of %s is shaped otherwise than the original's" % (path, name)]
    for new_part, old_part in zip(linear(got), linear(was)):
        filled = np.isnan(new_part) if rebuilt else np.zeros(new_part.shape, dtype=bool)
        if not ((new_part == old_part) | filled).all():
            return ["%s: a member of %s holds values the original does not" % (path, name)]
    return []


def check(original_path, expected_path):
    failures = []
    original = h5py.File(original_path, "r")
    checks = []
    for line in open(expected_path):
        words = line.split()
        if words and words[0] == "file":
            checks.append((words[1], []))
        elif words:
            checks[-1][1].append(words)
    for path, variables in checks:
        try:
            new = h5py.File(path, "r")
        except OSError as error:
            failures.append("%s: h5py cannot open it: %s" % (path, error))
            continue
        names = sorted(n for n in new.keys() if n != "#refs#")
        expected = sorted(words[1] for words in variables)
        if names != expected:
            failures.append("%s holds %s, not %s" % (path, names, expected))
        for words in variables:
            name = words[1]
            if name not in new:
                continue
            if words[0] in ("intact", "members") and name in ("j_cell", "k_struct"):
                for got, was in zip(members(new, name), members(original, name)):
                    failures += member_differs(path, name, got, was, words[0] == "members")
                continue
            if words[0] == "intact":
                same = all(np.array_equal(a, b) for a, b in zip(linear(new[name]), linear(original[name])))
                if not same:
                    failures.append("%s: %s differs from the original" % (path, name))
                continue
            got, was = new[name], original[name]
            if got.shape != was.shape or got.dtype != was.dtype or got.chunks != was.chunks:
                failures.append("%s: %s is stored otherwise than the original" % (path, name))
                continue
            if got.attrs.get("MATLAB_class") != was.attrs.get("MATLAB_class"):
                failures.append("%s: %s has another class" % (path, name))
            ranges = [int(w) for w in words[2:]]
            recovered = np.zeros(got.size, dtype=bool)
            for first, last in zip(ranges[0::2], ranges[1::2]):
                recovered[first:last + 1] = True
            for new_part, old_part in zip(linear(got), linear(was)):
                if not np.array_equal(new_part[recovered], old_part[recovered]):
                    failures.append("%s: %s: recovered elements differ from the original" % (path, name))
                rest = new_part[~recovered]
                filled = np.isnan(rest) if rest.dtype.kind == "f" else rest == 0
                if not filled.all():
                    failures.append("%s: %s: %d elements not recovered hold no fill value" %
                                    (path, name, int((~filled).sum())))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def write_references(directory):
    """DIRECTORY/references.mat: a cell whose second element is the cell
    itself, and a cell whose two elements are one 200x200 array of random
    values, deflated in chunks, which the first cell holds too. Prints where
    that array's first chunk lies: OFFSET BYTES."""
    path = os.path.join(directory, "references.mat")
    f = h5py.File(path, "w", userblock_size=512, libver="earliest")
    refs = f.create_group("#refs#")
    shared = refs.create_dataset("a", data=np.random.default_rng(2).normal(size=(200, 200)), chunks=(50, 50),
                                 compression="gzip")
    shared.attrs["MATLAB_class"] = np.bytes_(b"double")
    pair = f.create_dataset("shared", data=np.array([[shared.ref, shared.ref]], dtype=h5py.ref_dtype).T,
                            dtype=h5py.ref_dtype)
    pair.attrs["MATLAB_class"] = np.bytes_(b"cell")
    loop = f.create_dataset("loop", shape=(2, 1), dtype=h5py.ref_dtype)
    loop.attrs["MATLAB_class"] = np.bytes_(b"cell")
    loop[...] = np.array([[shared.ref, loop.ref]], dtype=h5py.ref_dtype).T
    info = shared.id.get_chunk_info(0)
    f.close()
    with open(path, "r+b") as out:
        out.write(HEADER_TEXT.ljust(116, b" ") + b"\0" * 8 + b"\x00\x02" + b"IM")
    print(512 + info.byte_offset, info.size)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "write-references":
        write_references(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
