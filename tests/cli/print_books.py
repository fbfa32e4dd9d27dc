#!/usr/bin/python3
"""批量打印 through the command line on a folder of real .xlsx files written by
openpyxl, printed to a CUPS queue through a stand-in lp on PATH that records
what it is given: the arguments of each job, the PDF's pages and text, the
sources left byte-identical and no temporary file left behind; a workbook
given on the command line is printed as it is open and stays open; a queue
that refuses a job fails the run after the other workbooks are printed.

Usage: print_books.py TALLYWEAVE
"""

import os
import subprocess
import sys
import tempfile

from openpyxl import Workbook

from cli_check import check, digest, report

NAMES = ["一月.xlsx", "二月.xlsx"]

LP = """#!/bin/sh
# Records its arguments, one a line, and the file it was given; then answers
# as CUPS's lp does, or fails as it does when told to.
n=$(ls "$LP_LOG" | grep -c '[.]args$')
printf '%s\\n' "$@" > "$LP_LOG/job-$n.args"
for last; do :; done
cp "$last" "$LP_LOG/job-$n.pdf"
if [ -e "$LP_LOG/refuse" ]; then
  echo 'lp: Error - The printer or class does not exist.' >&2
  exit 1
fi
echo "request id is 办公室-$n (1 file(s))"
"""


def make_folder(folder):
    for name in NAMES:
        month = name[:2]
        book = Workbook()
        book.active.title = "收入"
        book.active.append([month + "收入", 100])
        other = book.create_sheet("支出")
        other.append([month + "支出", 40])
        book.save(os.path.join(folder, name))
    with open(os.path.join(folder, "说明.txt"), "w") as f:
        f.write("not a workbook\n")


def pdf_text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout


def pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return -1


def jobs(log):
    """The jobs lp was given, in order: (arguments, path of the PDF it kept)."""
    found = []
    n = 0
    while os.path.exists(os.path.join(log, "job-%d.args" % n)):
        with open(os.path.join(log, "job-%d.args" % n)) as f:
            found.append((f.read().splitlines(), os.path.join(log, "job-%d.pdf" % n)))
        n += 1
    return found


def main():
    tallyweave = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "账目")
        bin_folder = os.path.join(root, "bin")
        log = os.path.join(root, "lp")
        tmp = os.path.join(root, "tmp")
        for made in (folder, bin_folder, log, tmp):
            os.mkdir(made)
        make_folder(folder)
        before = {name: digest(os.path.join(folder, name)) for name in NAMES}
        with open(os.path.join(bin_folder, "lp"), "w") as f:
            f.write(LP)
        os.chmod(os.path.join(bin_folder, "lp"), 0o755)
        env = dict(os.environ, PATH=bin_folder + ":" + os.environ["PATH"], LP_LOG=log, TMPDIR=tmp)

        def run(*arguments):
            return subprocess.run([tallyweave, *arguments], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, env=env, cwd=root)

        # The folder range, whole workbooks, two copies not collated.
        result = run("print-books", "--folder", folder, "--whole", "--copies", "2",
                     "--no-collate", "--printer", "办公室", "--yes")
        check(result.returncode == 0, "folder run: status %d: %s" % (result.returncode, result.stderr))
        given = jobs(log)
        check(len(given) == 2, "folder run: %d jobs" % len(given))
        for (arguments, pdf), name in zip(given, sorted(NAMES)):
            expected = ["-d", "办公室", "-n", "2", "-o", "collate=false", "-t", name, "--"]
            check(arguments[:-1] == expected, "folder run: lp got %s" % arguments)
            check(arguments[-1].startswith(tmp) and not os.path.exists(arguments[-1]),
                  "folder run: the file lp got, %s, is not a temporary file that is gone" % arguments[-1])
            check(pages(pdf) == 2, "folder run: %s has %d pages" % (name, pages(pdf)))
            text = pdf_text(pdf)
            check(name[:2] + "收入" in text and name[:2] + "支出" in text,
                  "folder run: %s reads %r" % (name, text))
        for name in NAMES:
            line = "  已打印 %s（收入、支出，2 页，2 份，不逐份）：request id is 办公室-" % name
            check(line in result.stdout, "folder run: no line %r in %r" % (line, result.stdout))
        check(os.listdir(tmp) == [], "folder run: left in the temporary folder: %s" % os.listdir(tmp))

        # A workbook of the folder given on the command line: the folder is
        # its folder, and it is printed as it is open, without being closed.
        for job in os.listdir(log):
            os.remove(os.path.join(log, job))
        result = run("批量打印", os.path.join(folder, "二月.xlsx"), "--positions", "2-2", "--yes")
        check(result.returncode == 0, "open run: status %d: %s" % (result.returncode, result.stderr))
        given = jobs(log)
        check([arguments[-3] for arguments, _ in given] == sorted(NAMES),
              "open run: printed %s" % [arguments for arguments, _ in given])
        for _, pdf in given:
            check(pages(pdf) == 1 and "支出" in pdf_text(pdf), "open run: %s" % pdf_text(pdf))
        check("已被命令关闭" not in result.stdout, "open run: the open workbook was closed: %s" % result.stdout)

        # A queue that refuses: every workbook is still tried, and the run fails.
        for job in os.listdir(log):
            os.remove(os.path.join(log, job))
        open(os.path.join(log, "refuse"), "w").close()
        result = run("print-books", "--folder", folder, "--positions", "1-1", "--yes")
        check(result.returncode == 1, "refused run: status %d" % result.returncode)
        check(len(jobs(log)) == 2, "refused run: %d jobs tried" % len(jobs(log)))
        for name in NAMES:
            line = ("tallyweave: 打印“%s”失败：打印服务没有接受（lp: Error - The printer or class "
                    "does not exist.）\n" % name)
            check(line in result.stderr, "refused run: no line %r in %r" % (line, result.stderr))
        check("没有打印任何工作簿" in result.stdout, "refused run: %r" % result.stdout)

        after = {name: digest(os.path.join(folder, name)) for name in NAMES}
        check(after == before, "a source workbook was written")
        check(sorted(os.listdir(folder)) == sorted(NAMES + ["说明.txt"]),
              "the folder holds %s" % os.listdir(folder))
        check(os.listdir(tmp) == [], "left in the temporary folder: %s" % os.listdir(tmp))
    return report()


if __name__ == "__main__":
    sys.exit(main())
