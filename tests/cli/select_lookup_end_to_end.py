#!/usr/bin/python3
"""选择查询 through tallyweave on a real .xlsx file written by openpyxl: the
matched rows read back by openpyxl at the target on another sheet, one under
another with the search range's columns, their values of the same types
(texts that look like numbers stay texts), the target sheet active and the
source byte-identical; an empty pattern finds the empty first cells; no
match and a missing pattern off a terminal write nothing.

Usage: select_lookup_end_to_end.py TALLYWEAVE
"""

import datetime
import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook

from cli_check import check, digest, run, report

ID_NUMBER = "110101199202021234"

TABLE = [
    ["姓名", "编号", "金额", "备注"],
    ["张三", "007", 12.5, "a"],
    ["李四", ID_NUMBER, 3, "b"],
    ["张三丰", "TRUE", None, "c"],
    [None, 1, 2, "空"],
    [123, "1/2", datetime.datetime(2024, 1, 5), "d"],
    ["张", 0, True, "e"],
    ["xabcx", "=x", -1, "f"],
]


def values(sheet, first_row, last_row, first_column, last_column):
    return [[cell.value for cell in row]
            for row in sheet.iter_rows(min_row=first_row, max_row=last_row,
                                       min_col=first_column, max_col=last_column)]


def lookup(tallyweave, source, result, pattern, target):
    done = run(tallyweave, "选择查询", source, "--sheet", "名单", "--range", "A1:C8",
               "--pattern", pattern, "--target", target, "-o", result)
    check(done.returncode == 0, "选择查询 %r ended with %d: %s" % (pattern, done.returncode,
                                                                  done.stderr))
    return load_workbook(result)


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "名单.xlsx")
        book = Workbook()
        sheet = book.active
        sheet.title = "名单"
        for row in TABLE:
            sheet.append(row)
        result_sheet = book.create_sheet("结果")
        result_sheet["B2"] = "旧"
        result_sheet["B5"] = "旧的第四行"
        book.save(source)
        before = digest(source)

        # 张? and 张* : a Chinese character is one character.
        out = lookup(tallyweave, source, os.path.join(folder, "张.xlsx"), "张*", "结果!B2:C3")
        check(out.active.title == "结果", "the active sheet is " + out.active.title)
        target = out["结果"]
        got = values(target, 2, 5, 2, 5)
        want = [["张三", "007", 12.5, None],
                ["张三丰", "TRUE", None, None],
                ["张", 0, True, None],
                ["旧的第四行", None, None, None]]
        check(got == want, "张* gave %s" % got)
        for address in ("C2", "C3"):
            check(target[address].data_type == "s", address + " is no longer a text")
        check(values(out["名单"], 1, 8, 1, 4) == TABLE, "名单 changed")
        check(digest(source) == before, "the source was written")

        # A number by its text; the ID number and the date come across as they are.
        out = lookup(tallyweave, source, os.path.join(folder, "数.xlsx"), "1?3", "结果!A10")
        got = values(out["结果"], 10, 11, 1, 4)
        check(got == [[123, "1/2", datetime.datetime(2024, 1, 5), None],
                      [None, None, None, None]], "1?3 gave %s" % got)

        out = lookup(tallyweave, source, os.path.join(folder, "空.xlsx"), "", "结果!A10")
        got = values(out["结果"], 10, 11, 1, 3)
        check(got == [[None, 1, 2], [None, None, None]], "the empty pattern gave %s" % got)

        # No match: nothing changed, so no file is written.
        none = os.path.join(folder, "无.xlsx")
        done = run(tallyweave, "选择查询", source, "--sheet", "名单", "--range", "A1:C8",
                   "--pattern", "abc", "--target", "结果!A10", "-o", none)
        check(done.returncode == 0, "no match ended with %d: %s" % (done.returncode, done.stderr))
        check(not os.path.exists(none), "no match wrote the output")
        check("没有更改" in done.stdout, "no match said: " + done.stdout)

        missing = run(tallyweave, "select-lookup", source, "--range", "A1:C8", "--target", "结果!A1",
                      "-o", os.path.join(folder, "没写.xlsx"))
        check(missing.returncode == 2, "a missing pattern ended with %d" % missing.returncode)
        check("--pattern" in missing.stderr, "the error names no flag: " + missing.stderr)
        check(not os.path.exists(os.path.join(folder, "没写.xlsx")),
              "a missing answer wrote the output")
        check(digest(source) == before, "the source was written after a missing answer")

    return report()


if __name__ == "__main__":
    sys.exit(main())
