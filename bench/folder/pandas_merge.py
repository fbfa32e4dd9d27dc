#!/usr/bin/python3
"""The folder merge with duplicate drop done the usual pandas way, as the peer
of 多薄合并 in the folder benchmark.

Usage: pandas_merge.py FOLDER OUTPUT

Reads every .xlsx workbook of FOLDER in sorted order (read_excel with
openpyxl, the first row of each sheet as its header, every cell kept as the
value it holds: without dtype=object pandas reads the order numbers kept as
text as numbers and drops their leading zeros), concatenates the data
rows of each sheet position, drops every row whose row text an earlier row
has, and writes one workbook of the merged sheets (to_excel with openpyxl)
under the first workbook's sheet names, each with its header row once.

The row text is the command's: the texts of a row's cells joined with nothing
between them, empty cells adding nothing, without the spaces around it; a row
of only empty cells is not kept. The texts of the cells are Python's (a date
reads "2023-01-28 00:00:00"): on this folder two rows read the same in pandas
exactly when they read the same in the command.

Prints the rows kept on each sheet.
"""

import glob
import os
import sys

import pandas as pd


def row_texts(frame):
    texts = frame.where(frame.notna(), "").astype(str)
    joined = texts.iloc[:, 0].str.cat([texts.iloc[:, i] for i in range(1, texts.shape[1])])
    return joined.str.strip(" ")


def main():
    folder, output = sys.argv[1], sys.argv[2]
    paths = sorted(glob.glob(os.path.join(folder, "*.xlsx")))
    books = [pd.read_excel(path, sheet_name=None, engine="openpyxl", dtype=object) for path in paths]
    names = list(books[0])
    with pd.ExcelWriter(output, engine="openpyxl") as writer:
        for position, name in enumerate(names):
            frames = [list(book.values())[position] for book in books
                      if len(book) > position]
            merged = pd.concat(frames, ignore_index=True)
            merged["_row_text"] = row_texts(merged)
            merged = merged[merged["_row_text"] != ""]
            merged = merged.drop_duplicates("_row_text").drop(columns="_row_text")
            merged.to_excel(writer, sheet_name=name, index=False)
            print("%s %d" % (name, len(merged)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
