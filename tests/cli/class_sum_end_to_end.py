#!/usr/bin/python3
"""分类汇总 through tallyweave on a real .xlsx file written by openpyxl: the
result read back by openpyxl on the target sheet, with its borders, the
target sheet active, texts that look like numbers kept as texts, and the
source byte-identical; a missing target off a terminal writes nothing.

Usage: class_sum_end_to_end.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook

from cli_check import check, digest, run, report

ID_NUMBER = "110101199202021234"

TABLE = [
    ["类别", "数量", "金额"],
    ["乙", 2, 10.5],
    ["甲", 1, "12"],
    [None, 100, 100],
    ["乙", 3, 1],
    [0, 4, 4],
    ["甲", "x", 5],
    ["5", 1, 1],
    [5, 2, 2],
    [ID_NUMBER, "007", 3],
    [0, 6, None],
]

# In the order of first occurrence; the empty key leaves no trace, 0 is a key.
EXPECTED = [
    ["类别", "数量", "金额"],
    ["乙", 5, 11.5],
    ["甲", 1, 17],
    [0, 10, 4],
    ["5", 1, 1],
    [5, 2, 2],
    [ID_NUMBER, "007", 3],
]

def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "销售.xlsx")
        book = Workbook()
        sheet = book.active
        sheet.title = "数据"
        for row in TABLE:
            sheet.append(row)
        book.create_sheet("结果")
        book.save(source)
        before = digest(source)

        result = os.path.join(folder, "汇总结果.xlsx")
        summed = run(tallyweave, "分类汇总", source, "--range", "A:C", "--target", "结果!B2:D3",
                     "-o", result)
        check(summed.returncode == 0, "分类汇总 ended with %d: %s" % (summed.returncode,
                                                                  summed.stderr))
        check(digest(source) == before, "the source was written")

        out = load_workbook(result)
        check(out.active.title == "结果", "the active sheet is " + out.active.title)
        target = out["结果"]
        values = [[cell.value for cell in row]
                  for row in target.iter_rows(min_row=2, max_row=1 + len(EXPECTED),
                                              min_col=2, max_col=4)]
        check(values == EXPECTED, "结果 holds %s" % values)
        check(target.max_row == 1 + len(EXPECTED) and target.max_column == 4,
              "结果 reaches %s" % target.dimensions)
        for row in range(2, 2 + len(EXPECTED)):
            for column in "BCD":
                cell = target[column + str(row)]
                border = cell.border
                check(all(side.style is not None for side in (border.left, border.right,
                                                              border.top, border.bottom)),
                      "%s%d has no border on every edge" % (column, row))
        for address in ("B8", "C8"):
            check(target[address].data_type == "s", address + " is no longer a text")
        data = [[cell.value for cell in row] for row in out["数据"].iter_rows()]
        check(data == TABLE, "数据 changed: %s" % data)

        # The ASCII name, and no target off a terminal: status 2, named, nothing written.
        other = os.path.join(folder, "没写.xlsx")
        missing = run(tallyweave, "class-sum", source, "--range", "A1:C11", "-o", other)
        check(missing.returncode == 2, "a missing target ended with %d" % missing.returncode)
        check("--target" in missing.stderr, "the error names no flag: " + missing.stderr)
        check(not os.path.exists(other), "a missing answer wrote the output")
        check(digest(source) == before, "the source was written after a missing answer")

    return report()


if __name__ == "__main__":
    sys.exit(main())
