"""Compares a workbook with the workbook saved from it, as independent readers
see them: openpyxl for cells, formats, columns, rows, links and page setup;
the package's own XML for rich-text runs, pictures and printer settings.

  compare_books.py openpyxl ORIGINAL SAVED [options]
  compare_books.py libreoffice ORIGINAL SAVED [options]
      LibreOffice saves both files again, and the two it saved are compared:
      what LibreOffice makes of each must not differ.

Options say what the save was expected to change:
  --changed SHEET!CELL     a cell a command wrote (its facts are not compared)
  --copy SOURCE=COPY       COPY is a copy of SOURCE as it was
  --inserted SHEET!AT:N    N rows were inserted at row AT of SHEET
  --no-macros              the saved file must hold no macro project
  --only SHEET             only SHEET (and copies) are compared, the saved
                           file being another workbook

Prints one line per difference and exits 1 when there is any.
"""
import hashlib
import os
import posixpath
import re
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.utils import get_column_letter, column_index_from_string

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
R_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
R_EMBED = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed"


class Package:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.names = {n.lower(): n for n in self.zip.namelist()}

    def read(self, part):
        name = self.names.get(part.lower())
        return self.zip.read(name) if name else None

    def rels(self, part):
        folder, base = posixpath.split(part)
        data = self.read(posixpath.join(folder, "_rels", base + ".rels"))
        out = {}
        if data is None:
            return out
        for rel in ET.fromstring(data).iter(RELS + "Relationship"):
            target = rel.get("Target")
            if rel.get("TargetMode") != "External":
                target = target.lstrip("/") if target.startswith("/") else \
                    posixpath.normpath(posixpath.join(folder, target))
            out[rel.get("Id")] = (rel.get("Type").rsplit("/", 1)[-1], target)
        return out

    def sheet_parts(self):
        book = ET.fromstring(self.read("xl/workbook.xml"))
        rels = self.rels("xl/workbook.xml")
        return {s.get("name"): rels[s.get(R_ID)][1] for s in book.iter(MAIN + "sheet")}


def run_facts(si):
    """The runs of a string item as (text, formatting) pairs; none for plain text."""
    runs = []
    for r in si.findall(MAIN + "r"):
        text = "".join(t.text or "" for t in r.findall(MAIN + "t"))
        pr = r.find(MAIN + "rPr")
        formatting = []
        if pr is not None:
            for item in pr:
                formatting.append((item.tag.replace(MAIN, ""), tuple(sorted(item.attrib.items()))))
        runs.append((text, tuple(sorted(formatting))))
    return tuple(runs)


def package_facts(path):
    """Facts per sheet that openpyxl does not read: runs, pictures, printer settings."""
    package = Package(path)
    strings = []
    for rel_type, target in package.rels("xl/workbook.xml").values():
        if rel_type == "sharedStrings":
            strings = [run_facts(si) for si in ET.fromstring(package.read(target)).iter(MAIN + "si")]
    sheets = {}
    for name, part in package.sheet_parts().items():
        root = ET.fromstring(package.read(part))
        rels = package.rels(part)
        facts = {}
        for c in root.iter(MAIN + "c"):
            runs = ()
            if c.get("t") == "s":
                runs = strings[int(c.find(MAIN + "v").text)]
            elif c.get("t") == "inlineStr":
                runs = run_facts(c.find(MAIN + "is"))
            if runs:
                facts[("runs", c.get("r"))] = runs
        for drawing in root.iter(MAIN + "drawing"):
            rel_type, target = rels[drawing.get(R_ID)]
            pictures = []
            drawing_rels = package.rels(target)
            for blip in ET.fromstring(package.read(target)).iter(
                    "{http://schemas.openxmlformats.org/drawingml/2006/main}blip"):
                image = package.read(drawing_rels[blip.get(R_EMBED)][1])
                pictures.append(hashlib.sha1(image).hexdigest())
            facts[("pictures",)] = tuple(sorted(pictures))
        for setup in root.iter(MAIN + "pageSetup"):
            if setup.get(R_ID):
                facts[("printer settings",)] = hashlib.sha1(
                    package.read(rels[setup.get(R_ID)][1])).hexdigest()
        sheets[name] = facts
    macros = any(n.endswith("vbaproject.bin") for n in package.names)
    return sheets, macros


def color(c):
    return None if c is None else (c.type, c.rgb if c.type == "rgb" else c.value)


def sheet_facts(sheet):
    facts = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            f = cell.font
            facts[("cell", cell.coordinate)] = (
                cell.data_type, cell.value, cell.number_format, f.b, f.i, color(f.color),
                cell.fill.fill_type, color(cell.fill.fgColor) if cell.fill.fill_type else None)
            if cell.comment is not None:
                facts[("comment", cell.coordinate)] = (cell.comment.text, cell.comment.author)
            link = cell.hyperlink
            if link is not None:
                facts[("link", cell.coordinate)] = (link.target, link.location)
    for coordinate, attributes in sheet.formula_attributes.items():
        ref = attributes.get("ref")
        size = None
        if ref:
            first, _, last = ref.partition(":")
            last = last or first
            a = openpyxl.utils.cell.coordinate_to_tuple(first)
            b = openpyxl.utils.cell.coordinate_to_tuple(last)
            size = (b[0] - a[0] + 1, b[1] - a[1] + 1)
        facts[("formula", coordinate)] = (attributes.get("t"), size)
    for letter, dim in sheet.column_dimensions.items():
        low = dim.min or column_index_from_string(letter)
        for column in range(low, (dim.max or low) + 1):
            style = None
            if dim.style_id:
                style = (dim.number_format, dim.font.b, color(dim.font.color), dim.fill.fill_type)
            facts[("column", column)] = (dim.width, dim.hidden, dim.outlineLevel, dim.collapsed,
                                         dim.bestFit, dim.customWidth, style)
    for index, dim in sheet.row_dimensions.items():
        facts[("row", index)] = (dim.ht, dim.customHeight, dim.hidden, dim.outlineLevel,
                                 dim.collapsed)
    facts[("merged",)] = tuple(sorted(str(r) for r in sheet.merged_cells.ranges))
    setup = sheet.page_setup
    facts[("page setup",)] = (setup.paperSize, setup.orientation, setup.scale)
    margins = sheet.page_margins
    facts[("margins",)] = (margins.left, margins.right, margins.top, margins.bottom)
    facts[("header",)] = sheet.oddHeader.center.text
    # The print area without its sheet's name, which a copy's differs in.
    area = sheet.print_area or []
    if isinstance(area, str):
        area = area.split(",")
    facts[("print area",)] = ",".join(part.rsplit("!", 1)[-1] for part in area)
    facts[("state",)] = sheet.sheet_state
    return facts


def book_facts(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(path, keep_vba=path.lower().endswith(".xlsm"))
    sheets = {s.title: sheet_facts(s) for s in book.worksheets}
    code_names = {s.title: s.sheet_properties.codeName for s in book.worksheets}
    raw, macros = package_facts(path)
    for name, facts in raw.items():
        sheets.setdefault(name, {}).update(facts)
    return sheets, code_names, macros


def shift_key(key, at, count):
    kind = key[0]
    if kind in ("cell", "link", "formula", "runs", "comment"):
        column, row = re.match(r"([A-Z]+)(\d+)", key[1]).groups()
        row = int(row)
        if row >= at:
            return (kind, "%s%d" % (column, row + count))
    if kind == "row" and key[1] >= at:
        return (kind, key[1] + count)
    return key


def compare(original, saved, options):
    before, before_codes, _ = book_facts(original)
    after, after_codes, after_macros = book_facts(saved)
    problems = []
    expected = dict(before)
    for source, copy in options["copies"]:
        expected[copy] = before[source]
    if options["only"]:
        keep = set(options["only"]) | {copy for source, copy in options["copies"]}
        expected = {name: facts for name, facts in expected.items() if name in keep}
        before_codes = {name: code for name, code in before_codes.items() if name in keep}
    for sheet, at, count in options["inserted"]:
        expected[sheet] = {shift_key(k, at, count): v for k, v in expected[sheet].items()}
    for name, facts in expected.items():
        if name not in after:
            problems.append("sheet %s is missing" % name)
            continue
        got = after[name]
        changed = {cell for s, cell in options["changed"] if s == name}
        for key in sorted(set(facts) | set(got), key=repr):
            if len(key) > 1 and key[0] in ("cell", "link", "formula", "runs", "comment") and key[1] in changed:
                continue
            if facts.get(key) != got.get(key):
                problems.append("%s %s: %r, saved %r" % (name, key, facts.get(key), got.get(key)))
    for sheet, cell in options["changed"]:
        if ("runs", cell) in after.get(sheet, {}):
            problems.append("%s %s: written, yet keeps its runs" % (sheet, cell))
    for source, copy in options["copies"]:
        if after_codes.get(copy) and list(after_codes.values()).count(after_codes[copy]) > 1:
            problems.append("copy %s shares the code name %s" % (copy, after_codes[copy]))
        if before_codes.get(source) and not after_codes.get(copy):
            problems.append("copy %s has no code name" % copy)
    for name, code in before_codes.items():
        if name in after_codes and after_codes[name] != code:
            problems.append("%s: code name %r, saved %r" % (name, code, after_codes[name]))
    if options["no macros"] and after_macros:
        problems.append("the saved file keeps a macro project")
    return problems


def resaved(path, folder, profile):
    """The file as LibreOffice saves it again."""
    out = os.path.join(folder, "resaved")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--convert-to", "xlsx", "--outdir", out, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
    return os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".xlsx")


def parse_options(args):
    options = {"changed": [], "copies": [], "inserted": [], "no macros": False, "only": []}
    i = 0
    while i < len(args):
        flag = args[i]
        if flag == "--no-macros":
            options["no macros"] = True
            i += 1
            continue
        value = args[i + 1]
        if flag == "--changed":
            sheet, cell = value.rsplit("!", 1)
            options["changed"].append((sheet, cell))
        elif flag == "--copy":
            source, copy = value.split("=", 1)
            options["copies"].append((source, copy))
        elif flag == "--only":
            options["only"].append(value)
        elif flag == "--inserted":
            sheet, rows = value.rsplit("!", 1)
            at, count = rows.split(":")
            options["inserted"].append((sheet, int(at), int(count)))
        else:
            raise SystemExit("unknown option " + flag)
        i += 2
    return options


def main():
    mode, original, saved = sys.argv[1:4]
    options = parse_options(sys.argv[4:])
    if mode == "libreoffice":
        work = tempfile.mkdtemp(prefix="compare_books_")
        try:
            profile = os.path.join(work, "profile")
            first = resaved(original, os.path.join(work, "original"), profile)
            second = resaved(saved, os.path.join(work, "saved"), profile)
            problems = compare(first, second, options)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    else:
        problems = compare(original, saved, options)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
