#!/usr/bin/python3
"""The Windows programs under Wine against the Linux ones on every version 7.3
file the tests have: the h5py fixtures, sound and damaged, and the files of the
robustness tests; each sound one also under a name outside ASCII and, where
it is 16 KiB or more, with a 4 KiB stretch zeroed and named lost.

For each file both builds run, from working directories of their own:
- kestrum FILE;
- kestrum-explain --json --salvage=sauvé.mat FILE;
- kestrum-explain --recover=récupéré.mat FILE (--bad-ranges=MAP where bytes
  were named lost);
and must give the same standard output and error (the Windows ones with CR
LF line ends) and the same exit status, and write the same salvaged and
recovered files: the same bytes, or, where libhdf5 lays them out otherwise,
files the Linux kestrum and kestrum-explain --json read alike.

usage: v73_against_linux_test.py WINE_LOADER WINEPREFIX WINDOWS_BIN LINUX_BIN FILE_OR_DIR...
Exit status 77 (a skip) when no version 7.3 file is found.
"""
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HDF5_SIGNATURE = b"\x89HDF\r\n\x1a\n"


def is_version73(path):
    with open(path, "rb") as f:
        head = f.read(520)
    return head[512:520] == HDF5_SIGNATURE


def version73_files(places):
    files = []
    for place in places:
        if os.path.isfile(place):
            candidates = [place]
        else:
            candidates = [os.path.join(d, n) for d, _, names in os.walk(place) for n in names]
        files += [c for c in candidates if c.endswith(".mat") and is_version73(c)]
    return sorted(set(files))


class Runner:
    def __init__(self, loader, prefix, windows_bin, linux_bin):
        self.loader = loader
        self.windows_bin = windows_bin
        self.linux_bin = linux_bin
        self.environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")

    def run(self, windows, program, arguments, cwd):
        if windows:
            command = [self.loader, os.path.join(self.windows_bin, program + ".exe")] + arguments
        else:
            command = [os.path.join(self.linux_bin, program)] + arguments
        done = subprocess.run(command, cwd=cwd, env=self.environment, capture_output=True, timeout=300)
        return done.returncode, done.stdout, done.stderr


def linux_text(data):
    return data.replace(b"\r\n", b"\n")


def renderings(path):
    """The ways the programs write the file's name: Linux as given (UTF-8);
    Windows in its ANSI code page (Wine's here: Windows-1252), which
    kestrum-explain's text shows as \\xHH and its JSON as \\u00HH where it is
    not UTF-8."""
    ansi = path.encode("cp1252")
    text = "".join(chr(b) if b < 0x80 else "\\x%02x" % b for b in ansi).encode()
    json_text = "".join(chr(b) if b < 0x80 else "\\u%04x" % b for b in ansi).encode()
    return path.encode(), [ansi, text, json_text]


def named(output, names, windows):
    """`output` with the names in `names` as Linux writes them."""
    if windows:
        for name in names:
            linux_name, windows_names = renderings(name)
            for windows_name in windows_names:
                output = output.replace(windows_name, linux_name)
    return output


# The new files, under names outside ASCII too.
SALVAGED = "sauvé.mat"
RECOVERED = "récupéré.mat"


def compare_file(runner, original, bad_ranges, scratch):
    """The differences between the builds on one file, as lines of text."""
    names = [original, SALVAGED, RECOVERED]
    differences = []
    counts = collections.Counter()
    directories = {}
    for windows in (False, True):
        directory = os.path.join(scratch, "windows" if windows else "linux")
        os.makedirs(directory)
        directories[windows] = directory
    commands = [
        ("kestrum", [original]),
        ("kestrum-explain", ["--json", "--salvage=" + SALVAGED, original]),
        ("kestrum-explain", ["--recover=" + RECOVERED] + (["--bad-ranges=" + bad_ranges] if bad_ranges else [])
         + [original]),
    ]
    for program, arguments in commands:
        results = {}
        for windows in (False, True):
            status, out, err = runner.run(windows, program, arguments, directories[windows])
            results[windows] = (status, named(out, names, windows), named(err, names, windows))
        linux, windows = results[False], results[True]
        # The Windows text streams end lines with CR LF, and only so.
        if windows[1] != linux[1].replace(b"\n", b"\r\n") or windows[2] != linux[2].replace(b"\n", b"\r\n") \
                or windows[0] != linux[0]:
            differences.append("%s %s: Linux status %d, Windows %d\n--- Linux\n%s%s\n--- Windows\n%s%s" % (
                program, " ".join(arguments), linux[0], windows[0], linux[1].decode(errors="replace"),
                linux[2].decode(errors="replace"), linux_text(windows[1]).decode(errors="replace"),
                linux_text(windows[2]).decode(errors="replace")))
    # What each build wrote: the same bytes, as a rule; where libhdf5 lays
    # a file out otherwise (it orders some entries of a group otherwise now
    # and then, the i386 build most often), the Linux kestrum and
    # kestrum-explain --json read both alike.
    for written in (SALVAGED, RECOVERED):
        paths = {w: os.path.join(directories[w], written) for w in (False, True)}
        exists = {w: os.path.exists(p) for w, p in paths.items()}
        if exists[False] != exists[True]:
            differences.append("%s written by %s only" % (written, "Linux" if exists[False] else "Windows"))
            continue
        if not exists[False]:
            continue
        with open(paths[False], "rb") as linux, open(paths[True], "rb") as windows:
            if linux.read() == windows.read():
                counts["same bytes"] += 1
                continue
        counts["read alike"] += 1
        for program, arguments in (("kestrum", []), ("kestrum-explain", ["--json"])):
            readings = {}
            for w in (False, True):
                # The same name in both readings, so that the reports may be
                # compared whole.
                reading = os.path.join(scratch, "read", written)
                os.makedirs(os.path.dirname(reading), exist_ok=True)
                shutil.copyfile(paths[w], reading)
                readings[w] = runner.run(False, program, arguments + [reading], scratch)
            if readings[False] != readings[True]:
                differences.append("%s of %s reads otherwise:\n--- from Linux\n%s\n--- from Windows\n%s" % (
                    program, written, readings[False][1].decode(errors="replace"),
                    readings[True][1].decode(errors="replace")))
    return differences, counts


def main():
    if len(sys.argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    loader, prefix, windows_bin, linux_bin = sys.argv[1:5]
    originals = version73_files(sys.argv[5:])
    if not originals:
        print("no version 7.3 file in " + " ".join(sys.argv[5:]))
        return 77
    runner = Runner(loader, prefix, windows_bin, linux_bin)
    with tempfile.TemporaryDirectory() as scratch:
        cases = []  # (file, bad ranges or None)
        for n, original in enumerate(originals):
            cases.append((original, None))
            if "damaged" in original:
                continue
            # A sound file under a name with letters outside ASCII (in
            # Windows-1252 as in UTF-8, so that Wine's code page has them).
            renamed = os.path.join(scratch, "données-%d-ü.mat" % n)
            shutil.copyfile(original, renamed)
            cases.append((renamed, None))
            with open(original, "rb") as f:
                data = bytearray(f.read())
            if len(data) < 16384:
                continue
            start = len(data) // 2 // 4096 * 4096
            data[start:start + 4096] = bytes(4096)
            zeroed = os.path.join(scratch, "zeroed-%d.mat" % n)
            with open(zeroed, "wb") as f:
                f.write(data)
            ranges = zeroed + ".ranges"
            with open(ranges, "w") as f:
                f.write("%d 4096\n" % start)
            cases.append((zeroed, ranges))

        def check(numbered):
            n, (original, bad_ranges) = numbered
            place = os.path.join(scratch, "case-%d" % n)
            os.makedirs(place)
            return (original,) + compare_file(runner, original, bad_ranges, place)

        failures = 0
        written = collections.Counter()
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            for original, differences, counts in pool.map(check, enumerate(cases)):
                written.update(counts)
                if differences:
                    failures += 1
                    print("DIFFERS: " + original)
                    for difference in differences:
                        print("  " + difference.replace("\n", "\n  "))
    print("%d of %d files (%d originals) reported, salvaged and recovered as on Linux; "
          "of the files salvaged and recovered, %d the same bytes, %d laid out otherwise but read alike" % (
              len(cases) - failures, len(cases), len(originals), written["same bytes"], written["read alike"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
