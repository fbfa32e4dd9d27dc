#!/usr/bin/python3
"""tallyweave on real .xlsx files: the example workbooks, written by openpyxl,
merged by 多表合并, and the result read back by openpyxl; cancels on a
terminal, usage errors and a rerun that changes nothing.

Usage: end_to_end.py TALLYWEAVE MAKE_EXAMPLES
"""

import os
import pty
import subprocess
import sys
import tempfile

from openpyxl import load_workbook

from cli_check import check, digest, run, report

EXPECTED = [
    ["名称", "规格", "数量", "单价"],
    ["螺丝", "M4", 200, 0.05],
    ["螺母", "M4", 200, 0.03],
    ["垫圈", "4mm", 500, 0.01],
    ["螺丝", "M6", 150, 0.08],
    ["弹簧", "10mm", 40, 0.6],
    ["轴承", "608ZZ", 12, 3.5],
]

def run_on_terminal(tallyweave, keys, *arguments):
    """Runs with standard input on a pseudo-terminal, typing `keys` there."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([tallyweave, *arguments], stdin=follower,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    os.close(follower)
    os.write(leader, keys)
    out, err = process.communicate(timeout=30)
    os.close(leader)
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def mtime(path):
    return os.stat(path).st_mtime_ns


def main():
    tallyweave, make_examples = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["/usr/bin/python3", make_examples, folder], check=True,
                       stdout=subprocess.DEVNULL)
        source = os.path.join(folder, "三个月.xlsx")
        result = os.path.join(folder, "合并结果.xlsx")
        before = digest(source)

        merged = run(tallyweave, "多表合并", source, "--header-rows", "1", "-o", result)
        check(merged.returncode == 0, "多表合并 ended with %d: %s" % (merged.returncode, merged.stderr))
        check("已写入 " + result in merged.stdout, "summary lacks the file written: " + merged.stdout)
        check(digest(source) == before, "the source was written")

        book = load_workbook(result)
        check(book.sheetnames == ["一月", "二月", "三月", "合并表"], "sheets: %s" % book.sheetnames)
        table = book["合并表"]
        values = [[cell.value for cell in row] for row in table.iter_rows()]
        check(values == EXPECTED, "合并表 holds %s" % values)
        for row in range(1, len(EXPECTED) + 1):
            for column in "ABCD":
                border = table[column + str(row)].border
                check(all(side.style is not None for side in (border.left, border.right,
                                                              border.top, border.bottom)),
                      "%s%d has no border on every edge" % (column, row))
        for row in range(2, len(EXPECTED) + 1):
            check(table.row_dimensions[row].height == 27, "row %d is not 27 points high" % row)
        check(table["A1"].font.b, "the copied header lost its bold font")
        check(abs(book["一月"].column_dimensions["A"].width - 12) < 0.01,
              "一月 lost its column width")

        # An answer missing off a terminal: status 2, nothing written.
        missing = run(tallyweave, "merge-sheets", source, "--in-place")
        check(missing.returncode == 2, "a missing answer ended with %d" % missing.returncode)
        check("--header-rows" in missing.stderr, "the error names no flag: " + missing.stderr)
        check(digest(source) == before, "the source was written after a missing answer")

        # Ctrl-D and Esc at the header prompt on a terminal: status 3, cancelled, nothing written.
        for what, keys in (("Ctrl-D", b"\x04"), ("Esc", b"\x1b\n")):
            cancelled = run_on_terminal(tallyweave, keys, "多表合并", source, "-o", result + ".2.xlsx")
            check(cancelled.returncode == 3, "%s ended with %d" % (what, cancelled.returncode))
            check(cancelled.stderr.endswith(
                "tallyweave: 多表合并 已取消（“表头行数”），未写入任何文件。\n"),
                "%s said: %s" % (what, cancelled.stderr))
            check("完成" not in cancelled.stdout, "%s reported done: %s" % (what, cancelled.stdout))
            check(not os.path.exists(result + ".2.xlsx"), what + " wrote the output")
        check(digest(source) == before, "the source was written after a cancel")

        # An output folder that is not there: found before the command runs.
        nowhere = os.path.join(folder, "没有", "结果.xlsx")
        missing_folder = run(tallyweave, "多表合并", source, "--header-rows", "1", "-o", nowhere)
        check(missing_folder.returncode == 2, "a missing folder ended with %d"
              % missing_folder.returncode)
        check(missing_folder.stderr == "tallyweave: -o “%s”不能保存：文件夹“%s”不存在\n"
              % (nowhere, os.path.dirname(nowhere)), "a missing folder said: "
              + missing_folder.stderr)

        # A subcommand mistyped: the nearest is named.
        mistyped = run(tallyweave, "多表和并", source)
        check(mistyped.returncode == 2, "a mistyped command ended with %d" % mistyped.returncode)
        check(mistyped.stderr == "tallyweave: 用法错误：没有命令“多表和并”。是不是要用“多表合并”？\n"
              "（tallyweave --help 列出命令）\n", "a mistyped command said: " + mistyped.stderr)

        # A rerun on the merged result finds nothing new and leaves the file alone.
        merged_digest, merged_time = digest(result), mtime(result)
        again = run(tallyweave, "多表合并", result, "--header-rows", "1", "--in-place")
        check(again.returncode == 0, "the rerun ended with %d: %s" % (again.returncode, again.stderr))
        check(again.stdout == "多表合并：完成\n  没有更改，未写入文件\n", "the rerun said: " + again.stdout)
        check(digest(result) == merged_digest and mtime(result) == merged_time,
              "the rerun wrote the file")

    return report()


if __name__ == "__main__":
    sys.exit(main())
