#!/usr/bin/python3
"""拆分表格 through tallyweave on a real .xlsx file written by openpyxl: the
result read back by openpyxl, one sheet per split value right after the
source in the order the values first occur, each with the bold title row and
its bordered rows, the types of the copied values kept (an ID number and a
code kept as text stay texts, dates stay dates), the rows of a value that
names a sheet already there appended below its table, the values that cannot
name a sheet on sheets of their own, the source sheet and file unchanged; a
missing answer off a terminal writes nothing.

Usage: split_end_to_end.py TALLYWEAVE
"""

import datetime
import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook
from openpyxl.styles import Font

from cli_check import check, digest, run, report

ID_NUMBER = "110101199202021234"
DAY = datetime.datetime(2024, 3, 1)

TABLE = [
    ["地区", "身份证号", "数量", "编号", "日期"],
    ["北京", ID_NUMBER, 3, "007", DAY],
    ["上海", "110101199202021235", 2.5, "008", DAY],
    ["北京", "110101199202021236", 1, "009", DAY],
    [2023, "110101199202021237", 4, "010", DAY],
    [None, "110101199202021238", 5, "011", DAY],
    ["华东/华南", "110101199202021239", 6, "012", DAY],
    ["汇总", "110101199202021240", 7, "013", DAY],
    ["上海", "110101199202021241", 8, "014", DAY],
]
OLD_SUMMARY = [["旧表头", "旧"], ["旧行", 1]]

# New sheets right after the source, in the order their values first occur;
# the empty value's sheet is 空白, a refused character becomes an underscore,
# and 汇总 was there already.
SHEETS = ["数据", "北京", "上海", "2023", "空白", "华东_华南", "汇总"]
EXPECTED = {
    "北京": [TABLE[0], TABLE[1], TABLE[3]],
    "上海": [TABLE[0], TABLE[2], TABLE[8]],
    "2023": [TABLE[0], TABLE[4]],
    "空白": [TABLE[0], TABLE[5]],
    "华东_华南": [TABLE[0], TABLE[6]],
    # Below the table there, without a title row, as wide as the source table.
    "汇总": [OLD_SUMMARY[0] + [None] * 3, OLD_SUMMARY[1] + [None] * 3, TABLE[7]],
}


def rows_of(sheet):
    return [[cell.value for cell in row] for row in sheet.iter_rows()]


def bordered(cell):
    border = cell.border
    return all(side.style is not None
               for side in (border.left, border.right, border.top, border.bottom))


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "名单.xlsx")
        book = Workbook()
        sheet = book.active
        sheet.title = "数据"
        for row in TABLE:
            sheet.append(row)
        for cell in sheet[1]:
            cell.font = Font(bold=True)
        for row in range(2, len(TABLE) + 1):
            sheet.cell(row, 5).number_format = "yyyy-mm-dd"
        summary = book.create_sheet("汇总")
        for row in OLD_SUMMARY:
            summary.append(row)
        book.save(source)
        before = digest(source)

        result = os.path.join(folder, "拆分结果.xlsx")
        split = run(tallyweave, "拆分表格", source, "--sheet", "数据", "--select", "数据!C5",
                    "--range", "A1", "-o", result)
        check(split.returncode == 0, "拆分表格 ended with %d: %s" % (split.returncode, split.stderr))
        check(digest(source) == before, "the source was written")
        if split.returncode != 0:
            return report()

        out = load_workbook(result)
        check(out.sheetnames == SHEETS, "the sheets are %s" % out.sheetnames)
        check(out.active.title == "华东_华南", "the active sheet is " + out.active.title)
        check(rows_of(out["数据"]) == TABLE, "数据 changed: %s" % rows_of(out["数据"]))
        for name, want in EXPECTED.items():
            if name not in out.sheetnames:
                continue
            got = out[name]
            check(rows_of(got) == want, "%s holds %s" % (name, rows_of(got)))
            first_data = 3 if name == "汇总" else 2
            for row in range(first_data, got.max_row + 1):
                for column in range(1, 6):
                    cell = got.cell(row, column)
                    check(bordered(cell), "%s!%s has no border on every edge"
                          % (name, cell.coordinate))
                check(got.cell(row, 2).data_type == "s" and got.cell(row, 4).data_type == "s",
                      "%s row %d: the ID number or the code is no longer a text" % (name, row))
                check(isinstance(got.cell(row, 5).value, datetime.datetime),
                      "%s!E%d is no longer a date" % (name, row))
            if name != "汇总":
                check(all(cell.font.bold for cell in got[1]),
                      name + ": the title row lost its bold font")
                check(not any(bordered(cell) for cell in got[1]),
                      name + ": the title row got borders")

        # The ASCII name, and no answer to the prompt off a terminal: status
        # 2, the flag named, nothing written.
        other = os.path.join(folder, "没写.xlsx")
        missing = run(tallyweave, "split-sheets", source, "-o", other)
        check(missing.returncode == 2, "a missing answer ended with %d" % missing.returncode)
        check("--range" in missing.stderr, "the error names no flag: " + missing.stderr)
        check(not os.path.exists(other), "a missing answer wrote the output")
        check(digest(source) == before, "the source was written after a missing answer")

    return report()


if __name__ == "__main__":
    sys.exit(main())
