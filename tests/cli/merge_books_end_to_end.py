#!/usr/bin/python3
"""多薄合并 on a folder of .xlsx files written by openpyxl: the merge workbook
合并表.xlsx written beside them from the folder flag and from a workbook
given, read back by openpyxl with every copied value's type; the sources
byte-identical; a missing answer, a rerun on the merge workbook.

Usage: merge_books_end_to_end.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook

from cli_check import check, digest, run, report

HEADER = ["编号", "名称", "数量"]
# Texts that would read as something else if typed, beside numbers. The
# second month repeats a row of the first and one of its own.
MONTHS = {
    "一月.xlsx": [["001", "螺丝", 200], ["002", "螺母", 100.5]],
    "二月.xlsx": [["002", "螺母", 100.5], ["110101199202021234", "垫圈", 500],
                 ["TRUE", "2.50", 7], ["TRUE", "2.50", 7]],
}
SECOND_SHEET = {"一月.xlsx": [["甲", 1]], "二月.xlsx": [["乙", 2], ["甲", 1]]}

# What 合并表 holds, as (value, openpyxl's type).
EXPECTED = [
    [("编号", "s"), ("名称", "s"), ("数量", "s")],
    [("001", "s"), ("螺丝", "s"), (200, "n")],
    [("002", "s"), ("螺母", "s"), (100.5, "n")],
    [("110101199202021234", "s"), ("垫圈", "s"), (500, "n")],
    [("TRUE", "s"), ("2.50", "s"), (7, "n")],
]
EXPECTED_SECOND = [[("类", "s"), ("数", "s")], [("甲", "s"), (1, "n")], [("乙", "s"), (2, "n")]]

def write_folder(folder):
    for name, rows in MONTHS.items():
        book = Workbook()
        sheet = book.active
        sheet.title = "明细"
        sheet.append(HEADER)
        for row in rows:
            sheet.append(row)
        for cells in sheet.iter_rows():
            for cell in cells:
                if isinstance(cell.value, str):
                    cell.data_type = "s"
        second = book.create_sheet("汇总")
        second.append(["类", "数"])
        for row in SECOND_SHEET[name]:
            second.append(row)
        book.save(os.path.join(folder, name))


def table_of(path, index=0):
    sheet = load_workbook(path).worksheets[index]
    return [[(cell.value, cell.data_type) for cell in row] for row in sheet.iter_rows()]


def check_merged(path, what):
    check(table_of(path) == EXPECTED, "%s: 明细 holds %s" % (what, table_of(path)))
    check(table_of(path, 1) == EXPECTED_SECOND, "%s: 汇总 holds %s" % (what, table_of(path, 1)))
    sheet = load_workbook(path).worksheets[0]
    for row in range(1, len(EXPECTED) + 1):
        for column in "ABC":
            border = sheet[column + str(row)].border
            check(all(side.style is not None for side in (border.left, border.right,
                                                          border.top, border.bottom)),
                  "%s: %s%d has no border on every edge" % (what, column, row))
    for row in range(2, len(EXPECTED) + 1):
        check(sheet.row_dimensions[row].height == 27,
              "%s: row %d is not 27 points high" % (what, row))


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        write_folder(folder)
        sources = {name: digest(os.path.join(folder, name)) for name in MONTHS}
        merge = os.path.join(folder, "合并表.xlsx")

        def sources_untouched(what):
            for name, before in sources.items():
                check(digest(os.path.join(folder, name)) == before, "%s: %s was written"
                      % (what, name))

        # No answer for the header count off a terminal: nothing is written.
        missing = run(tallyweave, "多薄合并", "--folder", folder)
        check(missing.returncode == 2, "a missing answer ended with %d" % missing.returncode)
        check("--header-rows" in missing.stderr, "the error names no flag: " + missing.stderr)
        check(not os.path.exists(merge), "a missing answer left 合并表.xlsx")

        # The folder chosen: the first workbook found is the template.
        picked = run(tallyweave, "多薄合并", "--folder", folder, "--header-rows", "1")
        check(picked.returncode == 0, "the folder merge ended with %d: %s"
              % (picked.returncode, picked.stderr))
        check("已写入 " + merge in picked.stdout, "summary lacks the file written: "
              + picked.stdout)
        check_merged(merge, "folder")
        sources_untouched("folder")

        # Reading the next workbooks ahead changes nothing the command does.
        read_ahead = table_of(merge), table_of(merge, 1)
        os.remove(merge)
        plain = run(tallyweave, "多薄合并", "--folder", folder, "--header-rows", "1",
                    "--no-read-ahead")
        check(plain.returncode == 0, "the merge without reading ahead ended with %d: %s"
              % (plain.returncode, plain.stderr))
        check((table_of(merge), table_of(merge, 1)) == read_ahead,
              "reading ahead changed the merge")

        # The merge workbook given: emptied and merged anew, no copy made.
        again = run(tallyweave, "merge-books", merge, "--header-rows", "1", "--in-place")
        check(again.returncode == 0, "the rerun ended with %d: %s"
              % (again.returncode, again.stderr))
        check_merged(merge, "rerun")
        sources_untouched("rerun")

        # A workbook given is the template, closed by the command.
        os.remove(merge)
        given = run(tallyweave, "多薄合并", os.path.join(folder, "二月.xlsx"),
                    "--header-rows", "1")
        check(given.returncode == 0, "the merge from 二月 ended with %d: %s"
              % (given.returncode, given.stderr))
        check("二月.xlsx 已被命令关闭" in given.stdout, "the summary said: " + given.stdout)
        # 二月's header is the template's, the same as 一月's; the rows come
        # in the folder's order.
        check_merged(merge, "given")
        sources_untouched("given")

    return report()


if __name__ == "__main__":
    sys.exit(main())
