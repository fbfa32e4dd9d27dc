"""Fixtures for the .xlsx store's interop tests, written and read by openpyxl.

  make_fixtures.py make OUTDIR   writes the fixture workbooks into OUTDIR
  make_fixtures.py seeds OUTDIR  the fixtures, and their parts as the list
                                 the fuzz target zips itself ("name\0content"
                                 records separated by "\0\0"), as seeds
  make_fixtures.py check FILE    checks the package's structure: every part
                                 has a content type, every content type and
                                 relationship names a part that is there
  make_fixtures.py dump FILE     prints what openpyxl reads from FILE, one
                                 line per fact, tab-separated
"""
import datetime
import os
import sys
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side


def make(folder):
    book = openpyxl.Workbook()
    data = book.active
    data.title = "数据"
    data["A1"] = "名称"
    data["B1"] = 12.5
    data["C1"] = True
    data["D1"] = "=B1*2"
    data["E1"] = "  two spaces  "
    data["A2"] = "张三"
    data["B2"] = -3
    data["C2"] = datetime.datetime(2024, 2, 29, 12, 0)
    data["C2"].number_format = "yyyy-mm-dd hh:mm"
    data["D2"] = datetime.date(1900, 3, 1)
    data["D2"].number_format = "mm-dd-yy"
    data["E2"] = 0.25
    data["E2"].number_format = "0.00%"
    data["A3"] = "#N/A"
    data["A3"].data_type = "e"
    data["B3"] = 1234567.891
    data["B3"].number_format = "#,##0.00"
    data["B3"].border = Border(left=Side(style="thin"), bottom=Side(style="medium", color="FFFF0000"))
    data["B3"].font = Font(name="Arial", size=14, bold=True, italic=True, color="FF0000FF")
    data["B3"].fill = PatternFill("solid", fgColor="FFFFFF00")
    data["B3"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True)
    data["C3"] = 45
    data["C3"].number_format = '[h]:mm:ss'
    data["D3"] = 7
    data["D3"].number_format = '"d"0'  # quoted text only: not a date
    data["A5"] = "merged"
    data.merge_cells("A5:C6")
    data.row_dimensions[2].height = 30
    data.row_dimensions[4].hidden = True
    data.column_dimensions["A"].width = 20
    data.column_dimensions["C"].width = 8.5
    other = book.create_sheet("Hidden")
    other["A1"] = 1
    other.sheet_state = "hidden"
    secret = book.create_sheet("Secret")
    secret["A1"] = 2
    secret.sheet_state = "veryHidden"
    last = book.create_sheet("Last")
    last["B2"] = "x"
    book.active = 3
    book.create_named_range("Total", data, "$B$1:$B$3")
    book.save(folder + "/interop.xlsx")
    make_xls(folder)


def make_xls(folder):
    import xlwt  # Debian's python3-xlwt: the older binary format

    book = xlwt.Workbook()
    sheet = book.add_sheet("旧表")
    sheet.write(0, 0, "名称")
    sheet.write(0, 1, 3.25)
    sheet.write(1, 0, "张三")
    sheet.write(1, 1, -7)
    day = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    sheet.write(2, 0, datetime.date(2024, 2, 29), day)
    book.add_sheet("Empty")
    second = book.add_sheet("Third")
    second.write(3, 2, "far")
    book.save(folder + "/legacy.xls")


def dump(path):
    book = openpyxl.load_workbook(path)
    print("active\t%d" % book.index(book.active))
    for sheet in book.worksheets:
        print("sheet\t%s\t%s" % (sheet.title, sheet.sheet_state))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                value = cell.value
                if isinstance(value, bool):
                    text = "TRUE" if value else "FALSE"
                elif isinstance(value, (datetime.datetime, datetime.date)):
                    text = value.isoformat()
                elif isinstance(value, float) and value.is_integer():
                    text = repr(int(value))
                elif value is None:
                    text = ""
                else:
                    text = str(value)
                b = cell.border
                edges = ",".join(str(getattr(b, e).style if getattr(b, e) else None) for e in ("left", "right", "top", "bottom"))
                print("cell\t%s!%s\t%s\t%s\t%s\t%s\t%s" % (
                    sheet.title, cell.coordinate, cell.data_type, text, cell.number_format,
                    edges, "bold" if cell.font.b else ""))
        for index, dim in sorted(sheet.row_dimensions.items()):
            if dim.height is not None:
                print("height\t%s\t%d\t%g" % (sheet.title, index, dim.height))
            if dim.hidden:
                print("hidden\t%s\t%d" % (sheet.title, index))
        for letter, dim in sorted(sheet.column_dimensions.items()):
            if dim.width and dim.customWidth:
                for column in range(dim.min or 1, (dim.max or dim.min or 1) + 1):
                    print("width\t%s\t%s\t%g" % (sheet.title, get_column_letter(column), dim.width))
        for merged in sorted(str(r) for r in sheet.merged_cells.ranges):
            print("merge\t%s\t%s" % (sheet.title, merged))


def check(path):
    import posixpath
    import xml.etree.ElementTree as ET

    types_ns = "{http://schemas.openxmlformats.org/package/2006/content-types}"
    rels_ns = "{http://schemas.openxmlformats.org/package/2006/relationships}"
    problems = []
    with zipfile.ZipFile(path) as package:
        names = set(package.namelist())
        types = ET.fromstring(package.read("[Content_Types].xml"))
        defaults = {d.get("Extension").lower(): d.get("ContentType")
                    for d in types.iter(types_ns + "Default")}
        overrides = {o.get("PartName").lstrip("/"): o.get("ContentType")
                     for o in types.iter(types_ns + "Override")}
        for name in overrides:
            if name not in names:
                problems.append("content type for a missing part: " + name)
        for name in names:
            if name == "[Content_Types].xml":
                continue
            kind = overrides.get(name) or defaults.get(name.rsplit(".", 1)[-1].lower())
            if kind is None:
                problems.append("no content type: " + name)
            if name.startswith("xl/worksheets/") and not name.endswith(".rels") and \
                    not (kind or "").endswith("worksheet+xml"):
                problems.append("not typed as a worksheet: " + name)
            if not name.endswith(".rels"):
                continue
            folder, base = posixpath.split(name)
            source_folder = posixpath.dirname(folder)
            ids = set()
            for rel in ET.fromstring(package.read(name)).iter(rels_ns + "Relationship"):
                if rel.get("Id") in ids:
                    problems.append("relationship id twice in %s: %s" % (name, rel.get("Id")))
                ids.add(rel.get("Id"))
                if rel.get("TargetMode") == "External":
                    continue
                target = rel.get("Target")
                part = target.lstrip("/") if target.startswith("/") else \
                    posixpath.normpath(posixpath.join(source_folder, target))
                if part not in names:
                    problems.append("relationship in %s to a missing part: %s" % (name, part))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


def seeds(folder):
    make(folder)
    for name in os.listdir(folder):
        if not name.endswith(".xlsx"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as source:
            records = [item.filename.encode() + b"\0" + source.read(item.filename)
                       for item in source.infolist()]
        with open(os.path.join(folder, name + ".parts"), "wb") as target:
            target.write(b"\0\0".join(records))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        dump(sys.argv[2])
