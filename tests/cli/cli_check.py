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


def run(tallyweave, *arguments):
    """The command line with nothing on standard input, off a terminal."""
    return subprocess.run([tallyweave, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def report():
    """Prints the failures; the exit status of the script."""
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0
