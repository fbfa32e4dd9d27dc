#!/usr/bin/python3
"""插入空行 and 删除空行 through the command line on a workbook written by
openpyxl: the rows each command moves, read back by openpyxl with their
values, formats, heights and merged cells, and the references to the moved
rows in formulas of both sheets and in a defined name; the source
byte-identical; a declined confirmation writing nothing.

Usage: null_rows.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName

from cli_check import check, digest, run, report, values

# The amounts in column B decide; column A names each row.
TABLE = [["名称", "金额"], ["甲", 5], ["乙", None], ["丙", 0], ["丁", 7], ["戊", "0"],
         ["己", "n/a"], ["庚", "0.00"], ["辛", False]]


def write_source(path):
    book = Workbook()
    sheet = book.active
    sheet.title = "账目"
    for row in TABLE:
        sheet.append(row)
    sheet["B3"].font = Font(bold=True)
    sheet.row_dimensions[3].height = 25
    sheet["C2"] = "=B2*2"
    sheet.merge_cells("D4:E5")
    sheet["F1"] = "=SUM(B2:B9)"
    other = book.create_sheet("其他")
    other["A1"] = "不动"
    other["B1"] = "=账目!B5"
    book.defined_names.append(DefinedName("金额", attr_text="账目!$B$2:$B$9"))
    book.save(path)


def references(book):
    """The total over the amounts, the other sheet's reference to 丁's amount, the name."""
    return (book["账目"]["F1"].value, book["其他"]["B1"].value,
            book.defined_names.get("金额").attr_text)


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "账目.xlsx")
        write_source(source)
        before = digest(source)

        inserted = os.path.join(folder, "插入.xlsx")
        done = run(tallyweave, "插入空行", source, "--select", "账目!B1", "-o", inserted)
        check(done.returncode == 0, "插入空行 ended with %d: %s" % (done.returncode, done.stderr))
        check(digest(source) == before, "the source was written")
        book = load_workbook(inserted)
        sheet = book["账目"]
        expected = [TABLE[0], [], TABLE[1], TABLE[2], [], TABLE[3], [], TABLE[4], [], TABLE[5],
                    [], TABLE[6], [], TABLE[7], [], TABLE[8]]
        got = [row[:2] for row in values(sheet)]
        expected = [[v for v in row if v is not None] for row in expected]
        check(got == expected, "inserted: %s" % got)
        # The new row 5 is made below row 4, the former row 3: bold in B, 25 points high.
        check(sheet["B5"].font.b and sheet["B5"].value is None, "row 5 is not made from row 4")
        check(sheet.row_dimensions[4].height == 25 and sheet.row_dimensions[5].height == 25,
              "heights: %s, %s" % (sheet.row_dimensions[4].height, sheet.row_dimensions[5].height))
        check(not sheet["B2"].font.b and sheet.row_dimensions[2].height is None,
              "row 2 is not made from the title row")
        check(sheet["C3"].value is not None and sheet["C3"].value.startswith("="),
              "the formula did not move with its row: %s" % sheet["C3"].value)
        merged = sorted(str(r) for r in sheet.merged_cells.ranges)
        check(merged == ["D6:E8"], "merged: %s" % merged)
        # A blank row above the range's top row moves it; those inside widen it.
        got = references(book)
        check(got == ("=SUM(B3:B16)", "=账目!B8", "账目!$B$3:$B$16"), "references: %s" % (got,))

        deleted = os.path.join(folder, "删除.xlsx")
        done = run(tallyweave, "删除空行", source, "--select", "账目!B2", "--yes", "-o", deleted)
        check(done.returncode == 0, "删除空行 ended with %d: %s" % (done.returncode, done.stderr))
        check(digest(source) == before, "the source was written")
        book = load_workbook(deleted)
        sheet = book["账目"]
        got = values(sheet)
        check([row[:2] for row in got] == [["名称", "金额"], ["甲", 5], ["丁", 7], ["己", "n/a"]],
              "deleted: %s" % got)
        check(sheet["B3"].value == 7 and sheet["B4"].data_type == "s", "types changed")
        check(book["其他"]["A1"].value == "不动", "another sheet changed")
        got = references(book)
        check(got == ("=SUM(B2:B4)", "=账目!B3", "账目!$B$2:$B$4"), "references: %s" % (got,))

        declined = os.path.join(folder, "不删.xlsx")
        done = run(tallyweave, "删除空行", source, "--select", "账目!B2", "--no", "-o", declined)
        check(done.returncode == 3 and "已取消（“删除所有空行或0值行”）" in done.stderr,
              "--no ended with %d: %s" % (done.returncode, done.stderr))
        check(not os.path.exists(declined), "a declined deletion wrote its output")
        check(digest(source) == before, "the source was written")
    return report()


if __name__ == "__main__":
    sys.exit(main())
