#!/usr/bin/python3
"""tallyweave on real .xlsx files: the example workbooks, written by openpyxl,
merged by 多表合并, and the result read back by openpyxl.

Usage: end_to_end.py TALLYWEAVE MAKE_EXAMPLES
"""

import hashlib
import os
import subprocess
import sys
import tempfile

from openpyxl import load_workbook

EXPECTED = [
    ["名称", "规格", "数量", "单价"],
    ["螺丝", "M4", 200, 0.05],
    ["螺母", "M4", 200, 0.03],
    ["垫圈", "4mm", 500, 0.01],
    ["螺丝", "M6", 150, 0.08],
    ["弹簧", "10mm", 40, 0.6],
    ["轴承", "608ZZ", 12, 3.5],
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run(tallyweave, *arguments):
    return subprocess.run([tallyweave, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def main():
    tallyweave, make_examples = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["/usr/bin/python3", make_examples, folder], check=True,
                       stdout=subprocess.DEVNULL)
        source = os.path.join(folder, "三个月.xlsx")
        result = os.path.join(folder, "合并结果.xlsx")
        before = digest(source)

        merged = run(tallyweave, "多表合并", source, "--header-rows", "1", "-o", result)
        check(merged.returncode == 0, "多表合并 ended with %d: %s" % (merged.returncode, merged.stderr))
        check("已写入 " + result in merged.stdout, "summary lacks the file written: " + merged.stdout)
        check(digest(source) == before, "the source was written")

        book = load_workbook(result)
        check(book.sheetnames == ["一月", "二月", "三月", "合并表"], "sheets: %s" % book.sheetnames)
        table = book["合并表"]
        values = [[cell.value for cell in row] for row in table.iter_rows()]
        check(values == EXPECTED, "合并表 holds %s" % values)
        for row in range(1, len(EXPECTED) + 1):
            for column in "ABCD":
                border = table[column + str(row)].border
                check(all(side.style is not None for side in (border.left, border.right,
                                                              border.top, border.bottom)),
                      "%s%d has no border on every edge" % (column, row))
        for row in range(2, len(EXPECTED) + 1):
            check(table.row_dimensions[row].height == 27, "row %d is not 27 points high" % row)
        check(table["A1"].font.b, "the copied header lost its bold font")
        check(abs(book["一月"].column_dimensions["A"].width - 12) < 0.01,
              "一月 lost its column width")

        # An answer missing off a terminal: status 2, nothing written.
        missing = run(tallyweave, "merge-sheets", source, "--in-place")
        check(missing.returncode == 2, "a missing answer ended with %d" % missing.returncode)
        check("--header-rows" in missing.stderr, "the error names no flag: " + missing.stderr)
        check(digest(source) == before, "the source was written after a missing answer")

        # A command this build lacks: status 1, nothing written.
        other = os.path.join(folder, "清除结果.xlsx")
        lacking = run(tallyweave, "清除数据", source, "--header-rows", "1", "--yes", "-o", other)
        check(lacking.returncode == 1, "清除数据 ended with %d" % lacking.returncode)
        check(not os.path.exists(other), "a command that failed wrote its output")

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
