#!/usr/bin/python3
"""清除数据 on a workbook written by openpyxl: the active sheet alone (--no) and
every worksheet (--all-sheets), each sheet by its own header and last used
row, a chart sheet passed over; the results read back by openpyxl, the source
byte-identical, and a run that finds nothing below the header writing nothing.

Usage: clear_data.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Font

from cli_check import check, digest, run, report, values


# 一月 and 二月 have one header row; 三月's table starts at C4, its header on row 4.
JANUARY = [["名称", "数量"], ["螺丝", 200], ["螺母", 150], ["垫圈", "007"]]
FEBRUARY = [["名称", "数量"], ["弹簧", 40]]
MARCH = [["名称", "单价"], ["轴承", 3.5], ["齿轮", 12]]


def write_source(path):
    book = Workbook()
    january = book.active
    january.title = "一月"
    for row in JANUARY:
        january.append(row)
    january["A1"].font = Font(bold=True)
    january.row_dimensions[1].height = 30
    january.row_dimensions[3].height = 40
    january["B4"].data_type = "s"
    february = book.create_sheet("二月")
    for row in FEBRUARY:
        february.append(row)
    march = book.create_sheet("三月")
    for r, row in enumerate(MARCH):
        for c, value in enumerate(row):
            march.cell(row=4 + r, column=3 + c, value=value)
    chart = BarChart()
    chart.add_data(Reference(january, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    book.create_chartsheet("图表").add_chart(chart)
    book.active = 1  # 二月
    book.save(path)


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "季度.xlsx")
        write_source(source)
        before = digest(source)

        # Cancel of the scope question: the active sheet alone.
        active = os.path.join(folder, "活动表.xlsx")
        done = run(tallyweave, "清除数据", source, "--sheet", "一月", "--header-rows", "1",
                   "--no", "-o", active)
        check(done.returncode == 0, "--no ended with %d: %s" % (done.returncode, done.stderr))
        check(digest(source) == before, "the source was written")
        book = load_workbook(active)
        check(book.sheetnames == ["一月", "二月", "三月", "图表"], "sheets: %s" % book.sheetnames)
        january = book["一月"]
        check(values(january) == JANUARY[:1], "一月 holds %s" % values(january))
        check(january["A1"].font.b, "the header lost its bold font")
        check(january.row_dimensions[1].height == 30, "the header row lost its height")
        check(january.row_dimensions[3].height is None, "a deleted row's height stayed")
        check(values(book["二月"]) == FEBRUARY, "二月 changed: %s" % values(book["二月"]))

        # OK: every worksheet, 三月 by its header count 5 ending on row 5 of its table.
        every = os.path.join(folder, "所有表.xlsx")
        done = run(tallyweave, "clear-data", source, "--header-rows", "5", "--all-sheets",
                   "-o", every)
        check(done.returncode == 0, "--all-sheets ended with %d: %s"
              % (done.returncode, done.stderr))
        check(digest(source) == before, "the source was written by the second run")
        book = load_workbook(every)
        check(book.sheetnames == ["一月", "二月", "三月", "图表"], "sheets: %s" % book.sheetnames)
        check(values(book["一月"]) == JANUARY, "一月 lost rows of its header")
        check(book["一月"]["B4"].value == "007" and book["一月"]["B4"].data_type == "s",
              "a kept text changed its type")
        check(values(book["二月"]) == FEBRUARY, "二月 lost rows of its header")
        march = values(book["三月"])
        check(march == [[]] * 3 + [[None, None] + MARCH[0], [None, None] + MARCH[1]],
              "三月 holds %s" % march)
        check(len(book.chartsheets) == 1, "the chart sheet went")

        # Header count 0 on every worksheet: nothing stays but the chart sheet.
        none = os.path.join(folder, "全部清除.xlsx")
        done = run(tallyweave, "清除数据", source, "--header-rows", "0", "--yes", "-o", none)
        check(done.returncode == 0, "header 0 ended with %d: %s" % (done.returncode, done.stderr))
        book = load_workbook(none)
        for name in ("一月", "二月", "三月"):
            check(values(book[name]) == [], "%s holds %s" % (name, values(book[name])))
        check(len(book.chartsheets) == 1, "the chart sheet went")

        # Nothing below the header: the rerun writes nothing.
        cleared_digest = digest(active)
        again = run(tallyweave, "清除数据", active, "--sheet", "一月", "--header-rows", "1",
                    "--no", "--in-place")
        check(again.returncode == 0, "the rerun ended with %d: %s" % (again.returncode,
                                                                    again.stderr))
        check(again.stdout == "清除数据：完成\n  没有更改，未写入文件\n", "the rerun said: "
              + again.stdout)
        check(digest(active) == cleared_digest, "the rerun wrote the file")
        check(digest(source) == before, "the source was written")

    return report()


if __name__ == "__main__":
    sys.exit(main())
