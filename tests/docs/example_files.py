"""The files the documents' examples run on, by the names the examples give.

An example in the documents names the files it needs (see documents_test.py);
each name here makes that file, with the content the example describes, in
the directory the example runs in. Every file is made the same way on every
run, so that the programs' output on it is the same.
"""
import importlib.util
import os
import struct

_SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_spec = importlib.util.spec_from_file_location(
    "make_sample_mat", os.path.join(_SOURCE_DIR, "samples", "make_sample_mat.py"))
mat = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mat)

FLAG_COMPLEX = 0x0800


def _header(text):
    return text.encode("ascii").ljust(116, b" ") + bytes(8) + struct.pack("<H", 0x0100) + b"IM"


def _complex_double(name, dims, real, imaginary, flags=0):
    contents = mat.values(mat.MI_DOUBLE, "d", real) + mat.values(mat.MI_DOUBLE, "d", imaginary)
    return mat.matrix(mat.MX_DOUBLE, dims, name, contents, flags | FLAG_COMPLEX)


def _bad_adler(element):
    """A compressed element whose Adler-32 trailer no longer matches its data."""
    damaged = bytearray(element)
    damaged[-1] ^= 0x5A
    return bytes(damaged)


# "archive/run 7.mat": a version 7 file as a disk rescue leaves it: a page
# of it lost (zeros where the rescue could not read, named in rescue.map),
# one stream with a wrong checksum, a name written twice, and its end cut off.
RUN7_HEADER = "MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Tue Dec  8 17:19:46 2026"
RUN7_LOST_PAGE = 4096
RUN7_CUT = 300  # bytes cut off its end


def _run7_parts():
    count = 24
    alpha = mat.compressed(_complex_double("alpha", [2, 3, 4], [k / 4 for k in range(count)],
                                           [-k for k in range(count)], mat.FLAG_GLOBAL))
    # Values that deflate poorly, so that the stream spans several pages.
    beta_values = [((k * 2654435761) % 1000003) / 7.0 for k in range(3000)]
    beta = mat.compressed(mat.double_array("beta", [1, 3000], beta_values))
    gamma = mat.char_array("gamma", "hello")
    delta = _bad_adler(mat.compressed(mat.double_array("delta", [1, 4], [1, 2, 3, 4])))
    again = mat.double_array("alpha", [1, 1], [7])
    epsilon = mat.double_array("epsilon", [1, 100], list(range(100)))
    return [alpha, beta, gamma, delta, again, epsilon]


def _run7():
    parts = _run7_parts()
    data = bytearray(_header(RUN7_HEADER) + b"".join(parts))
    # The rescue lost one 4 KiB page inside beta's stream.
    lost = _run7_lost_offset(parts)
    data[lost:lost + RUN7_LOST_PAGE] = bytes(RUN7_LOST_PAGE)
    # The last variable is cut short.
    return bytes(data[:-RUN7_CUT])


def _run7_lost_offset(parts):
    beta_start = 128 + len(parts[0])
    return (beta_start + 4096) // 4096 * 4096


def _rescue_map():
    lost = _run7_lost_offset(_run7_parts())
    # A GNU ddrescue mapfile: current position and status, then each block
    # with its status ('+' read, '-' bad).
    size = len(_run7())
    return ("# Mapfile. Created by GNU ddrescue\n"
            "0x00000000  +  1\n"
            "0x%08X  0x%08X  +\n"
            "0x%08X  0x%08X  -\n"
            "0x%08X  0x%08X  +\n" % (0, lost, lost, RUN7_LOST_PAGE, lost + RUN7_LOST_PAGE,
                                     size - lost - RUN7_LOST_PAGE)).encode("ascii")


def _results():
    """results.mat: a small version 7 file, one compressed variable and one global."""
    return (_header("MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Mon Nov 30 09:12:05 2026")
            + mat.compressed(mat.double_array("temperatures", [2, 3], [20.5, 21, 19.75, 22, 23.5, 18]))
            + mat.matrix(mat.MX_DOUBLE, [1, 1], "run", mat.values(mat.MI_DOUBLE, "d", [7]),
                         mat.FLAG_GLOBAL))


def _sample():
    return mat.file_header() + b"".join(mat.variables())


MAKERS = {
    "archive/run 7.mat": _run7,
    "rescue.map": _rescue_map,
    "results.mat": _results,
    "samples/sample.mat": _sample,
    "notes.txt": lambda: b"Notes of the run of 8 December: nothing to report.\n",
}


def make(name, directory):
    """Writes the file `name` below `directory`; KeyError if no example file has that name."""
    data = MAKERS[name]()
    path = os.path.join(directory, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)

