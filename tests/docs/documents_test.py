#!/usr/bin/python3
"""The documents tell the truth: each example of a command with its output
is run, and its output compared with the example.

Usage: documents_test.py SOURCE_DIR BUILD_DIR VERSION [--update]

An example is a fenced block (Markdown) or an .EX/.EE block (manual pages)
that comes right after a comment naming the files it runs on ("-" for
none):

    <!-- example: archive/run 7.mat, rescue.map -->        (Markdown)
    .\\" example: results.mat                              (roff)

Lines of the block that begin with "$ " are commands (a line ending in a
backslash goes on to the next); the lines after each command, up to the
next, are its output, standard output and standard error as they come.
Each example runs in a directory of its own holding those files
(example_files.py makes them, by name, or a fenced block of a document
marked "<!-- file: NAME -->" shows one), with build/default the build tree,
one shell running its commands in turn, and the build installed into a
temporary prefix and on PATH, so that commands run by name as once
installed. In the output, the scratch directory reads <TMP>.

Also checked, in every document: no block of commands ("$ " lines) is left
unmarked, no command shows its output in a "# prints:" comment, which
nothing would check, and every version and package file name given is the
build's.

Every failure is printed with a diff of the example (-) against the real
output (+), so that a stale example can be told from a wrong program. Where
the program is right, --update writes the real output into the documents
(read the diff first: the prose around an example may need the same change).
"""
import difflib
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import example_files  # noqa: E402

MARKDOWN_MARK = re.compile(r"^<!-- example: (.+?) -->\s*$")
FILE_MARK = re.compile(r"^<!-- file: (.+?) -->\s*$")
ROFF_MARK = re.compile(r'^\.\\" example: (.+?)\s*$')
FENCE = re.compile(r"^```")
# Versions as the documents give them: package files, --version lines, the
# JSON report's toolVersion.
VERSION_FORMS = [
    re.compile(r"\bkestrum(?:-octave|-dev)?_(\d+\.\d+\.\d+)_"),
    re.compile(r"\bkestrum-(\d+\.\d+\.\d+)-win(?:32|64)\b"),
    re.compile(r"\b(?:call_plugin|kestrum-explain|kestrum) (\d+\.\d+\.\d+)\b"),
    re.compile(r'"toolVersion": "(\d+\.\d+\.\d+)"'),
]
COMMAND_TIMEOUT = 60


class Example:
    def __init__(self, document, line, files, lines):
        # `line`: the number of the block's first line of commands and output.
        self.document, self.line, self.files, self.lines = document, line, files, lines
        self.actual = None  # the real commands and output, once run

    def where(self):
        return "%s:%d" % (self.document, self.line)


def roff_text(line):
    """A line of an .EX block as the reader sees it."""
    for escape, text in ((r"\-", "-"), (r"\(aq", "'"), (r"\&", ""), (r"\e", "\\")):
        line = line.replace(escape, text)
    return line


def markdown_examples(path, name, problems, shown_files):
    lines = open(path, encoding="utf-8").read().split("\n")
    examples, i = [], 0
    marked_fences = set()
    while i < len(lines):
        mark = MARKDOWN_MARK.match(lines[i])
        shown = FILE_MARK.match(lines[i])
        if shown and i + 1 < len(lines) and FENCE.match(lines[i + 1]):
            end = i + 2
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            shown_files[shown.group(1)] = "\n".join(lines[i + 2:end]) + "\n"
            i = end + 1
            continue
        if mark:
            j = i + 1
            if j >= len(lines) or not FENCE.match(lines[j]):
                problems.append("%s:%d: an example mark not followed by a fenced block" % (name, i + 1))
                i += 1
                continue
            end = j + 1
            while end < len(lines) and not FENCE.match(lines[end]):
                end += 1
            marked_fences.add(j)
            files = [f.strip() for f in mark.group(1).split(",") if f.strip() and f.strip() != "-"]
            examples.append(Example(name, j + 2, files, lines[j + 1:end]))
            i = end + 1
            continue
        i += 1
    check_unmarked_markdown(lines, name, marked_fences, problems)
    return examples


def check_unmarked_markdown(lines, name, marked_fences, problems):
    """Blocks of commands with output that no mark makes the test run."""
    inside, start = False, 0
    for number, line in enumerate(lines):
        if FENCE.match(line):
            if not inside:
                inside, start = True, number
            else:
                inside = False
            continue
        if not inside:
            continue
        if "# prints:" in line:
            problems.append("%s:%d: output given in a '# prints:' comment, which nothing checks: "
                            "make it an example block" % (name, number + 1))
        if line.startswith("$ ") and start not in marked_fences:
            problems.append("%s:%d: a block of commands with no example mark before it" % (name, start + 1))
            marked_fences.add(start)  # once a block


def roff_examples(path, name, problems):
    lines = open(path, encoding="utf-8").read().split("\n")
    examples = []
    for i, line in enumerate(lines):
        mark = ROFF_MARK.match(line)
        if not mark:
            continue
        if i + 1 >= len(lines) or lines[i + 1] != ".EX":
            problems.append("%s:%d: an example mark not followed by .EX" % (name, i + 1))
            continue
        end = i + 2
        while end < len(lines) and lines[end] != ".EE":
            end += 1
        files = [f.strip() for f in mark.group(1).split(",") if f.strip() and f.strip() != "-"]
        examples.append(Example(name, i + 3, files, [roff_text(x) for x in lines[i + 2:end]]))
    for i, line in enumerate(lines):
        if line == ".EX" and (i == 0 or not ROFF_MARK.match(lines[i - 1])):
            block = lines[i + 1:lines.index(".EE", i)] if ".EE" in lines[i:] else []
            if any(x.startswith("$ ") for x in block):
                problems.append("%s:%d: a block of commands with no example mark before it" % (name, i + 1))
    return examples


def commands_and_output(lines):
    """[(command, expected output lines)] of an example's lines."""
    steps, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            return None, i
        command = lines[i][2:]
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command += "\n" + lines[i]
        i += 1
        output = []
        while i < len(lines) and not lines[i].startswith("$ "):
            output.append(lines[i])
            i += 1
        steps.append((command, output))
    return steps, None


def run_example(example, environment, scratch_root, build_dir, shown_files):
    """None if the example's output is the programs', else why not."""
    steps, bad_line = commands_and_output(example.lines)
    if steps is None or not steps:
        return "%s: the block does not begin with a command ('$ '); line %d of it" % (
            example.where(), (bad_line or 0) + 1)
    directory = tempfile.mkdtemp(dir=scratch_root, prefix="example-")
    # The build tree, as the README's commands name it from the sources' top.
    os.makedirs(os.path.join(directory, "build"))
    os.symlink(build_dir, os.path.join(directory, "build", "default"))
    for name in example.files:
        if name in shown_files:
            with open(os.path.join(directory, name), "w", encoding="utf-8") as out:
                out.write(shown_files[name])
            continue
        try:
            example_files.make(name, directory)
        except KeyError:
            return "%s: no example file is named %r (tests/docs/example_files.py makes them, " \
                   "or a block marked '<!-- file: NAME -->' shows it)" % (example.where(), name)
    # One shell runs the commands in turn, so that a variable set by one is
    # there for the next; a NUL after each parts their output.
    script = "".join(command + "\nprintf '\\0'\n" for command, _ in steps)
    try:
        run = subprocess.run(["bash", "-c", script], cwd=directory, env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT)
        outputs = run.stdout.decode("utf-8", "backslashreplace").split("\0")
    except subprocess.TimeoutExpired:
        outputs = ["(the commands ran longer than %d s and were stopped)\n" % COMMAND_TIMEOUT]
    shutil.rmtree(directory, ignore_errors=True)
    expected, actual = [], []
    for k, (command, output) in enumerate(steps):
        shown = ["$ " + line if n == 0 else line for n, line in enumerate(command.split("\n"))]
        expected += shown + output
        actual += shown
        text = outputs[k].replace(directory, "<TMP>") if k < len(outputs) else ""
        if text:
            actual += (text[:-1] if text.endswith("\n") else text).split("\n")
    example.actual = actual
    if expected == actual:
        return None
    diff = difflib.unified_diff(expected, actual, "example at " + example.where(), "real output",
                                lineterm="")
    return "%s: the example's output is not the programs':\n%s" % (example.where(), "\n".join(diff))


def roff_line(line):
    """A line of output as an .EX block shows it."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def update(source_dir, examples):
    """Writes each example's real output into its document in place of the old."""
    by_document = {}
    for example in examples:
        if example.actual is not None and example.actual != example.lines:
            by_document.setdefault(example.document, []).append(example)
    for name, changed in by_document.items():
        path = os.path.join(source_dir, name)
        lines = open(path, encoding="utf-8").read().split("\n")
        for example in sorted(changed, key=lambda e: e.line, reverse=True):
            new = example.actual if name.endswith(".md") else [roff_line(x) for x in example.actual]
            first = example.line - 1
            lines[first:first + len(example.lines)] = new
        with open(path, "w", encoding="utf-8") as out:
            out.write("\n".join(lines))
        print("updated %d example(s) in %s" % (len(changed), name))


def check_versions(path, name, version, problems):
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        for form in VERSION_FORMS:
            for found in form.finditer(line):
                if found.group(1) != version:
                    problems.append("%s:%d: version %s where the build's is %s: %s" % (
                        name, number, found.group(1), version, found.group(0)))


def install(build_dir, prefix):
    subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    binaries = os.path.join(prefix, "bin")
    pkgconfig = glob.glob(os.path.join(prefix, "lib*", "**", "pkgconfig"), recursive=True)
    return binaries, pkgconfig


def main():
    arguments = [a for a in sys.argv[1:] if a != "--update"]
    source_dir, build_dir, version = arguments[:3]
    documents = ["README.md"] + sorted(
        os.path.relpath(p, source_dir) for p in glob.glob(os.path.join(source_dir, "docs", "*.md")))
    pages = sorted(os.path.relpath(p, source_dir)
                   for p in glob.glob(os.path.join(source_dir, "docs", "man", "*.1.in")) +
                   glob.glob(os.path.join(source_dir, "docs", "man", "*.h2m")))
    problems, examples, shown_files = [], [], {}
    for name in documents + pages:
        path = os.path.join(source_dir, name)
        check_versions(path, name, version, problems)
        if name.endswith(".md"):
            examples += markdown_examples(path, name, problems, shown_files)
        else:
            examples += roff_examples(path, name, problems)

    scratch = tempfile.mkdtemp(prefix="documents-test-")
    try:
        binaries, pkgconfig = install(build_dir, os.path.join(scratch, "prefix"))
        environment = {
            "PATH": binaries + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "PKG_CONFIG_PATH": os.pathsep.join(pkgconfig),
            "HOME": scratch, "LC_ALL": "C.UTF-8", "TZ": "UTC", "TMPDIR": scratch,
        }
        for example in examples:
            problem = run_example(example, environment, scratch, os.path.abspath(build_dir), shown_files)
            if problem:
                problems.append(problem)
            else:
                print("ok: %s (%d lines)" % (example.where(), len(example.lines)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if "--update" in sys.argv:
        update(source_dir, examples)
    for problem in problems:
        print("FAIL: " + problem)
    print("%d examples run, %d problems" % (len(examples), len(problems)))
    if not examples:
        print("FAIL: no example found in the documents")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
