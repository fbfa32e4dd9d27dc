"""What the command-line scripts share: running the real binary, a file's
digest to show a source was not written, and failures gathered and reported
at the end, so that one run names every check that failed."""

import hashlib
import subprocess

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def values(sheet):
    """An openpyxl sheet's values: every row from row 1 to the last row
    holding a value, trailing empties cut."""
    rows = [[cell.value for cell in row] for row in sheet.iter_rows()]
    rows = [row[:max([i + 1 for i, v in enumerate(row) if v is not None], default=0)]
            for row in rows]
    while rows and not rows[-1]:
        rows.pop()
    return rows


def run(tallyweave, *arguments):
    """The command line with nothing on standard input, off a terminal."""
    return subprocess.run([tallyweave, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def report():
    """Prints the failures; the exit status of the script."""
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0
