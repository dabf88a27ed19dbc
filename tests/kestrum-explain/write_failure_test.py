#!/usr/bin/python3
"""kestrum-explain --salvage and --recover writing onto a file system too
small for the new file (a 256 KiB tmpfs, mounted in a mount namespace of
this test's own), and under a size limit of files (ulimit -f): for files of
versions 4, 6, 7 and 7.3, each with a damaged variable and an intact one,
each run ends with status 2, says why in the system's words ("No space left
on device", "File too large"), never says the file was written, and leaves
nothing behind.

usage: write_failure_test.py KESTRUM_EXPLAIN
Exits 77 where no mount namespace can be made here.
"""
import os
import shlex
import subprocess
import sys
import tempfile

import h5py
import numpy as np
import scipy.io

HEADER_73 = (b"MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Sun Dec 13 10:00:00 2026 HDF5 schema 1.00 ."
             .ljust(116, b" ") + b"\0" * 8 + b"\x00\x02IM")


def originals(work):
    """Files of each version, 1 MiB or more, whose last variable is cut short."""
    rng = np.random.default_rng(5)
    values = {"noise": rng.standard_normal((400, 400)), "steps": np.cumsum(rng.standard_normal(40000))}
    paths = []
    for name, version, compressed in (("v4", "4", False), ("v6", "5", False), ("v7", "5", True)):
        path = os.path.join(work, name + ".mat")
        scipy.io.savemat(path, values, format=version, do_compression=compressed)
        paths.append(path)
    path = os.path.join(work, "v73.mat")
    with h5py.File(path, "w", userblock_size=512, libver="earliest") as f:
        for name, value in values.items():
            d = f.create_dataset(name, data=np.atleast_2d(value).T, chunks=True, compression="gzip")
            d.attrs["MATLAB_class"] = np.bytes_(b"double")
    with open(path, "r+b") as out:
        out.write(HEADER_73)
    paths.append(path)
    for path in paths:  # the last variable damaged: cut short
        os.truncate(path, os.path.getsize(path) - 2000)
    return paths


def run_in_small_filesystem(command):
    script = "mount -t tmpfs -o size=256k tmpfs /mnt && cd /mnt && %s; echo \"status $?\"; ls -A /mnt" % (
        " ".join(shlex.quote(c) for c in command))
    return subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script],
                          capture_output=True, timeout=300)


def main():
    program = os.path.abspath(sys.argv[1])
    probe = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                            "mount -t tmpfs -o size=256k tmpfs /mnt"], capture_output=True)
    if probe.returncode != 0:
        print("SKIPPED: no mount namespace can be made here: %s" % probe.stderr.decode(errors="replace").strip())
        return 77
    failures, runs = [], 0
    with tempfile.TemporaryDirectory() as work:
        for path in originals(work):
            for option in ("--salvage", "--recover"):
                runs += 1
                what = "%s %s" % (option, os.path.basename(path))
                done = run_in_small_filesystem([program, option, "out.mat", path])
                lines = done.stdout.decode(errors="replace").splitlines()
                status = next((line for line in lines if line.startswith("status ")), None)
                left = lines[lines.index(status) + 1:] if status else lines
                report = "\n".join(lines[:lines.index(status)] if status else lines)
                error = done.stderr.decode(errors="replace")
                if status != "status 2" or "No space left on device" not in error:
                    failures.append("%s on a full file system: %s, %r" % (what, status, error.strip()))
                if "wrote " in report or "salvaged " in report:
                    failures.append("%s on a full file system: the report says it was written" % what)
                if left:
                    failures.append("%s on a full file system: left %s behind" % (what, left))
                # The size limit of files: 64 KiB.
                runs += 1
                out = os.path.join(work, "limited.mat")
                done = subprocess.run(["sh", "-c", "ulimit -f 128 && exec \"$@\"", "sh", program, option, out,
                                       path], capture_output=True, timeout=300)
                error = done.stderr.decode(errors="replace")
                if done.returncode != 2 or "File too large" not in error:
                    failures.append("%s past the size limit: status %d, %r" % (what, done.returncode, error.strip()))
                leftover = [n for n in os.listdir(work) if n.startswith("limited.mat")]
                if leftover:
                    failures.append("%s past the size limit: left %s behind" % (what, leftover))
                    for name in leftover:
                        os.remove(os.path.join(work, name))
    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (runs - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
