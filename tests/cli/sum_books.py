#!/usr/bin/python3
"""多薄汇总 through the command line on a folder of real .xlsx files written by
openpyxl: the summary 汇总表.xlsx read back by openpyxl, the sources left
byte-identical, with the folder picked and with a workbook of the folder
given as the template.

Usage: sum_books.py TALLYWEAVE
"""

import os
import sys
import tempfile

from openpyxl import Workbook, load_workbook

from cli_check import check, digest, run, report

# Per month: the amounts of 房租 and 水电 on the first sheet, of 差旅 on the second.
MONTHS = {"一月.xlsx": (100, 20.5, 3), "二月.xlsx": (200, 30.25, 4), "三月.xlsx": (300, 40, 5)}


def make_folder(folder):
    for name, (rent, power, travel) in MONTHS.items():
        book = Workbook()
        sheet = book.active
        sheet.title = "支出"
        sheet.append(["项目", "金额", "编号"])
        sheet.append(["房租", rent, "007"])
        sheet.append(["水电", power, "110101199202021234"])
        sheet.append(["合计", "=B2+B3", None])
        other = book.create_sheet("出差")
        other.append(["差旅", travel])
        book.save(os.path.join(folder, name))
    with open(os.path.join(folder, "说明.txt"), "w") as f:
        f.write("not a workbook\n")


def rows(sheet):
    return [[cell.value for cell in row] for row in sheet.iter_rows()]


def check_summary(path, what):
    book = load_workbook(path)
    check(book.sheetnames == ["支出", "出差"], "%s: sheets %s" % (what, book.sheetnames))
    # The formula's cached value is empty in files openpyxl wrote: it adds nothing,
    # and the formula itself is gone.
    expected = [["项目", "金额", "编号"], ["房租", 600, "007"], ["水电", 90.75, "110101199202021234"],
                ["合计", None, None]]
    check(rows(book["支出"]) == expected, "%s: 支出 holds %s" % (what, rows(book["支出"])))
    check(book["支出"]["C2"].data_type == "s", "%s: 007 is no longer a text" % what)
    check(rows(book["出差"]) == [["差旅", 12]], "%s: 出差 holds %s" % (what, rows(book["出差"])))


def main():
    tallyweave = sys.argv[1]
    with tempfile.TemporaryDirectory() as root:
        # The folder picked, with no workbook open.
        folder = os.path.join(root, "账目")
        os.mkdir(folder)
        make_folder(folder)
        sources = {name: digest(os.path.join(folder, name)) for name in os.listdir(folder)}
        summary = os.path.join(folder, "汇总表.xlsx")

        picked = run(tallyweave, "多薄汇总", "--folder", folder)
        check(picked.returncode == 0, "the picked folder ended with %d: %s"
              % (picked.returncode, picked.stderr))
        check("已写入 " + summary in picked.stdout, "summary lacks the file: " + picked.stdout)
        check_summary(summary, "picked folder")
        for name, before in sources.items():
            check(digest(os.path.join(folder, name)) == before, name + " was written")

        # Run again on the summary itself: rebuilt from the months, as it was.
        again = run(tallyweave, "sum-books", summary, "--in-place")
        check(again.returncode == 0, "the rerun ended with %d: %s" % (again.returncode, again.stderr))
        check_summary(summary, "rerun on the summary")

        # A workbook of the folder given: it is the template, and the summary
        # stands beside it; the template is closed unchanged.
        other = os.path.join(root, "另一处")
        os.mkdir(other)
        make_folder(other)
        template = os.path.join(other, "二月.xlsx")
        before = digest(template)
        given = run(tallyweave, "sum-books", template)
        check(given.returncode == 0, "the given template ended with %d: %s"
              % (given.returncode, given.stderr))
        check("二月.xlsx 已被命令关闭" in given.stdout, "the template was not closed: " + given.stdout)
        check_summary(os.path.join(other, "汇总表.xlsx"), "given template")
        check(digest(template) == before, "the template was written")

        # A picker left unanswered off a terminal: status 2, nothing written.
        empty = os.path.join(root, "空")
        os.mkdir(empty)
        unanswered = run(tallyweave, "多薄汇总")
        check(unanswered.returncode == 2, "an unanswered picker ended with %d"
              % unanswered.returncode)
        check("--folder" in unanswered.stderr, "the error names no flag: " + unanswered.stderr)

    return report()


if __name__ == "__main__":
    sys.exit(main())
