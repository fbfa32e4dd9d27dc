#!/usr/bin/python3
"""插入表头 through the command line on real .xlsx files written by openpyxl:
a header narrower than its table, copied into its own columns only, and a
two-row header picked as whole rows, copied with its merged title, row height
and a formula reading the row below it; the results read back by openpyxl,
texts kept as texts, the source byte-identical.

Usage: insert_headers.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook
from openpyxl.styles import Font

from cli_check import check, digest, run, report, values


def write_narrow(path):
    book = Workbook()
    sheet = book.active
    sheet.title = "工资"
    for row in [["姓名", "工号", "金额", "备注", "合计"],
                ["甲", "007", 100, "d2", "=C2*2"],
                ["乙", "008", 200, "d3", "=C3*2"],
                ["丙", "009", 300, "d4", "=C4*2"]]:
        sheet.append(row)
    sheet["A1"].font = Font(bold=True)
    book.save(path)


# Columns A to C take a header above rows 3 and 4; D and E stay, and their
# formulas follow the cells of column C that moved.
NARROW = [["姓名", "工号", "金额", "备注", "合计"],
          ["甲", "007", 100, "d2", "=C2*2"],
          ["姓名", "工号", "金额", "d3", "=C4*2"],
          ["乙", "008", 200, "d4", "=C6*2"],
          ["姓名", "工号", "金额"],
          ["丙", "009", 300]]


def write_whole_rows(path):
    book = Workbook()
    sheet = book.active
    sheet.title = "工资"
    sheet["A1"] = "工资单"
    sheet.merge_cells("A1:C1")
    sheet.row_dimensions[1].height = 30
    for column, value in zip("ABC", ["姓名", "金额", "=B3*2"]):
        sheet[column + "2"] = value
    sheet["A3"], sheet["B3"] = "甲", 100
    sheet["A4"], sheet["B4"] = "乙", 200
    sheet["A6"], sheet["B6"] = "丁", 400  # row 5 is empty and gets a header too
    book.save(path)


# Each copy's formula reads the data row right under it, as the header's does.
WHOLE_ROWS = [["工资单"], ["姓名", "金额", "=B3*2"], ["甲", 100],
              ["工资单"], ["姓名", "金额", "=B6*2"], ["乙", 200],
              ["工资单"], ["姓名", "金额", "=B9*2"], [],
              ["工资单"], ["姓名", "金额", "=B12*2"], ["丁", 400]]


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "窄表头.xlsx")
        result = os.path.join(folder, "窄表头结果.xlsx")
        write_narrow(source)
        before = digest(source)
        done = run(tallyweave, "插入表头", source, "--range", "A1:C1", "-o", result)
        check(done.returncode == 0, "the narrow header ended with %d: %s"
              % (done.returncode, done.stderr))
        check(digest(source) == before, "the source was written")
        sheet = load_workbook(result)["工资"]
        check(values(sheet) == NARROW, "the narrow header gave %s" % values(sheet))
        check(all(sheet["A%d" % r].font.b for r in (1, 3, 5)), "a copy lost the bold font")
        check(not sheet["A4"].font.b, "a data row took the header's font")
        check(sheet["B4"].data_type == "s", "the text 008 lost its type")

        source = os.path.join(folder, "整行表头.xlsx")
        result = os.path.join(folder, "整行表头结果.xlsx")
        write_whole_rows(source)
        before = digest(source)
        done = run(tallyweave, "insert-headers", source, "--range", "$1:$2", "-o", result)
        check(done.returncode == 0, "the whole-row header ended with %d: %s"
              % (done.returncode, done.stderr))
        check(digest(source) == before, "the source was written")
        sheet = load_workbook(result)["工资"]
        check(values(sheet) == WHOLE_ROWS, "the whole-row header gave %s" % values(sheet))
        merged = sorted(str(area) for area in sheet.merged_cells.ranges)
        check(merged == ["A10:C10", "A1:C1", "A4:C4", "A7:C7"], "merged: %s" % merged)
        heights = {r: sheet.row_dimensions[r].height for r in range(1, 13)
                   if sheet.row_dimensions[r].height is not None}
        check(heights == {1: 30, 4: 30, 7: 30, 10: 30}, "row heights: %s" % heights)

        # A header with one row under it: nothing to do, nothing written.
        source = os.path.join(folder, "一行.xlsx")
        book = Workbook()
        book.active.append(["姓名", "金额"])
        book.active.append(["甲", 1])
        book.save(source)
        before = digest(source)
        done = run(tallyweave, "插入表头", source, "--range", "A1:B1", "--in-place")
        check(done.returncode == 0, "one data row ended with %d: %s"
              % (done.returncode, done.stderr))
        check("未写入" in done.stdout, "one data row said: " + done.stdout)
        check(digest(source) == before, "a run that changed nothing wrote the file")

    return report()


if __name__ == "__main__":
    sys.exit(main())
