#!/usr/bin/python3
"""Writes the example workbooks of the command line.

三个月.xlsx: one table over three monthly sheets, some rows in more than one
month, for 多表合并 (merge-sheets). 账目/: the same months as three workbooks
of one folder, for the folder-wide commands.

Run with Debian's python3 (python3-openpyxl): /usr/bin/python3 examples/make_examples.py [FOLDER]
"""

import os
import sys

from openpyxl import Workbook
from openpyxl.styles import Font

HEADER = ["名称", "规格", "数量", "单价"]

MONTHS = {
    "一月": [
        ["螺丝", "M4", 200, 0.05],
        ["螺母", "M4", 200, 0.03],
        ["垫圈", "4mm", 500, 0.01],
    ],
    "二月": [
        ["螺丝", "M4", 200, 0.05],  # as in 一月: merged once
        ["螺丝", "M6", 150, 0.08],
        ["弹簧", "10mm", 40, 0.6],
    ],
    "三月": [
        ["弹簧", "10mm", 40, 0.6],  # as in 二月
        ["轴承", "608ZZ", 12, 3.5],
        ["垫圈", "4mm", 500, 0.01],  # as in 一月
    ],
}


def fill(sheet, rows):
    sheet.append(HEADER)
    for cell in sheet[1]:
        cell.font = Font(bold=True)
    for row in rows:
        sheet.append(row)
    for column, width in zip("ABCD", (12, 10, 8, 8)):
        sheet.column_dimensions[column].width = width


def three_months(path):
    book = Workbook()
    book.remove(book.active)
    for name, rows in MONTHS.items():
        fill(book.create_sheet(name), rows)
    book.active = 0
    book.save(path)


def month_books(folder):
    os.makedirs(folder, exist_ok=True)
    for name, rows in MONTHS.items():
        book = Workbook()
        fill(book.active, rows)
        book.active.title = "Sheet1"
        book.save(os.path.join(folder, name + ".xlsx"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    three_months(os.path.join(folder, "三个月.xlsx"))
    month_books(os.path.join(folder, "账目"))
    print("examples written to " + folder)


if __name__ == "__main__":
    main()
