#!/usr/bin/python3
"""多表合并 on a workbook written by openpyxl whose cells hold texts that would
read as something else if typed (an ID number, "007", "1/2", "TRUE", "#N/A",
"=1+1", ...) beside a number, a date, a truth value and an error value. Every
copied cell must come out of the merge with its type and value, and a second
run on the merged file must append nothing.

Usage: typed_texts.py TALLYWEAVE
"""

import datetime
import os
import shutil
import sys
import tempfile

from openpyxl import Workbook, load_workbook

from cli_check import check, run, report

TEXTS = ["110101199202021234", "007", "1/2", "50%", "TRUE", "#N/A", "-0", "=1+1",
         "'abc", " 12 ", "1-2", "10:30", "2024/1/10", "Jan 5", "1月5日", "张三"]

# The value, and the type openpyxl reads it as: s text, n number, b truth
# value, e error value, d date.
VALUES = [(text, "s") for text in TEXTS] + [
    (42.5, "n"),
    (datetime.datetime(2024, 1, 10), "d"),
    (True, "b"),
    ("#DIV/0!", "e"),
]

def put(sheet, row, column, value, kind):
    cell = sheet.cell(row=row, column=column, value=value)
    # openpyxl itself takes "=..." for a formula and "#N/A" for an error
    # value; the texts are written as texts.
    if kind == "s":
        cell.data_type = "s"


def label(title, row):
    return "%s第%d行" % (title, row)


def kind_of(cell):
    return "d" if cell.is_date else cell.data_type


def write_source(path):
    book = Workbook()
    first = book.active
    first.title = "一"
    first.append(["值", "表"])
    first.append(["首行", "一"])
    # The values on two more sheets, once in each column, each row told apart
    # by a label (a date reads as "2024/1/10" and TRUE as "TRUE" in a row text).
    for title, column in (("二", 1), ("三", 2)):
        sheet = book.create_sheet(title)
        sheet.append(["值", "表"])
        for row, (value, kind) in enumerate(VALUES, start=2):
            put(sheet, row, column, value, kind)
            put(sheet, row, 3 - column, label(title, row), "s")
    book.save(path)


def table_of(path):
    sheet = load_workbook(path)["合并表"]
    return [[(cell.value, kind_of(cell)) for cell in row] for row in sheet.iter_rows()]


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "类型.xlsx")
        merged = os.path.join(folder, "out.xlsx")
        write_source(source)

        result = run(tallyweave, "多表合并", source, "--header-rows", "1", "-o", merged)
        check(result.returncode == 0, "多表合并 ended with %d: %s" % (result.returncode,
                                                                   result.stderr))
        expected = [[("值", "s"), ("表", "s")], [("首行", "s"), ("一", "s")]]
        expected += [[(value, kind), (label("二", row), "s")]
                     for row, (value, kind) in enumerate(VALUES, start=2)]
        expected += [[(label("三", row), "s"), (value, kind)]
                     for row, (value, kind) in enumerate(VALUES, start=2)]
        table = table_of(merged)
        check(len(table) == len(expected), "合并表 has %d rows, not %d" % (len(table),
                                                                        len(expected)))
        for number, (want, got) in enumerate(zip(expected, table), start=1):
            for column, (want_cell, got_cell) in enumerate(zip(want, got)):
                check(want_cell == got_cell, "%s%d: expected %r, got %r"
                      % ("AB"[column], number, want_cell, got_cell))

        # Merged again, the rows all read as they did: nothing goes in.
        again = os.path.join(folder, "again.xlsx")
        shutil.copy(merged, again)
        result = run(tallyweave, "多表合并", again, "--header-rows", "1", "--in-place")
        check(result.returncode == 0, "the second run ended with %d: %s" % (result.returncode,
                                                                          result.stderr))
        check(table_of(again) == table, "the second run changed 合并表")

    return report()


if __name__ == "__main__":
    sys.exit(main())
