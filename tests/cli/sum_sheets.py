#!/usr/bin/python3
"""多表汇总 through the command line on a real .xlsx file written by openpyxl:
the summary sheet read back by openpyxl, with its sums, the first sheet's
texts and formats, texts that look like numbers kept as texts, and the source
left byte-identical; a second run on the result gives the same sums.

Usage: sum_sheets.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Font

from cli_check import check, digest, run, report

# Each month: a title row, heads, then items. 三月 starts one row lower on
# its sheet; matched inside the used ranges, its rows line up with the others'.
MONTHS = {
    "一月": (1, [["一月报表", None, None],
                ["名称", "数量", "编号"],
                ["螺丝", 10, "007"],
                ["螺母", 2.5, "008"],
                ["合计", "12 件", "#N/A"]]),
    "二月": (1, [["二月报表", None, None],
                ["名称", "数量", "编号"],
                ["螺丝", 20, 1],
                ["螺母", 0.25, "x"],
                ["合计", 3, 5]]),
    "三月": (2, [["三月报表", None, None],
                ["名称", "数量", "编号"],
                ["螺丝", 30, None],
                ["螺母", 0.25, None],
                ["合计", 4, None]]),
}

# 一月's labels start the sums at their leading numbers: "007" and 1 give 8,
# "12 件", 3 and 4 give 19. The error value keeps its place, "008" stays a
# text where no sheet has a number.
EXPECTED = [
    ["一月报表", None, None],
    ["名称", "数量", "编号"],
    ["螺丝", 60, 8],
    ["螺母", 3, "008"],
    ["合计", 19, "#N/A"],
]

# On the rerun those two are numbers of the summary and are emptied first,
# so only the months' own numbers count.
EXPECTED_AGAIN = [row[:] for row in EXPECTED]
EXPECTED_AGAIN[2][2] = 1
EXPECTED_AGAIN[4][1] = 7


def write_source(path):
    book = Workbook()
    book.remove(book.active)
    for name, (top, rows) in MONTHS.items():
        sheet = book.create_sheet(name)
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is not None:
                    sheet.cell(row=top + r, column=1 + c, value=value)
    first = book["一月"]
    first["A1"].font = Font(bold=True)
    first.column_dimensions["A"].width = 14
    chart = BarChart()
    chart.add_data(Reference(first, min_col=2, min_row=3, max_row=4))
    book.create_chartsheet("图表").add_chart(chart)
    book.save(path)


def summary_values(path):
    book = load_workbook(path)
    sheet = book["汇总表"]
    values = [[cell.value for cell in row] for row in sheet.iter_rows(max_col=3)]
    return book, sheet, values


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "季度.xlsx")
        result = os.path.join(folder, "季度汇总.xlsx")
        write_source(source)
        before = digest(source)

        summed = run(tallyweave, "多表汇总", source, "-o", result)
        check(summed.returncode == 0, "多表汇总 ended with %d: %s" % (summed.returncode, summed.stderr))
        check("已写入 " + result in summed.stdout, "summary lacks the file written: " + summed.stdout)
        check(digest(source) == before, "the source was written")

        book, sheet, values = summary_values(result)
        check(book.sheetnames == ["一月", "二月", "三月", "汇总表", "图表"],
              "sheets: %s" % book.sheetnames)
        check(values == EXPECTED, "汇总表 holds %s" % values)
        check(isinstance(sheet["C4"].value, str), "the text 008 lost its type")
        check(sheet["C5"].data_type == "e", "the error value is now a %s" % sheet["C5"].data_type)
        check(sheet["A1"].font.b, "the copied title lost its bold font")
        check(abs(sheet.column_dimensions["A"].width - 14) < 0.01,
              "the summary lost the first sheet's column width")
        months = [[[cell.value for cell in row] for row in book[name].iter_rows()]
                  for name in MONTHS]
        check(months[0][2] == ["螺丝", 10, "007"], "一月 changed: %s" % months[0])

        # Again on the result, through the alias: the same summary sheet is
        # recomputed, not a second one added.
        again = run(tallyweave, "sum-sheets", result, "--in-place")
        check(again.returncode == 0, "the rerun ended with %d: %s" % (again.returncode, again.stderr))
        book, _, values = summary_values(result)
        check(book.sheetnames == ["一月", "二月", "三月", "汇总表", "图表"],
              "sheets after the rerun: %s" % book.sheetnames)
        check(values == EXPECTED_AGAIN, "汇总表 after the rerun holds %s" % values)

    return report()


if __name__ == "__main__":
    sys.exit(main())
